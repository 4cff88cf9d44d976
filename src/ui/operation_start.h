#pragma once
// Starting an operation: what the primary button does while idle, and what an elevated
// instance other than the gateway installation does by itself.
namespace kavoru {

// Never throws: failures end in the "尚未开始安装" message box with the window idle again.
void StartOperation();

// StartConfigInspection with its failure reported like StartOperation's: `busy` stays clear and
// the message box with caption "尚未开始安装" shows the failure. Used by StartOperation before a configuration was read
// and by the automatic start of the elevated gateway instance.
void StartConfigInspectionReported();

}  // namespace kavoru

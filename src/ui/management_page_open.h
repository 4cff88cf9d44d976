#pragma once
// OpenManagementPage: asks the desktop shell to open the management page and reports
// the outcome in the status line and the log. Never throws.
namespace kavoru {

void OpenManagementPage();

}  // namespace kavoru

#pragma once
// Asks the interactive desktop shell (not this elevated process) to run the installed helper
// "Reset-Kavoru-GatewayAdmin.ps1 -Action OpenSetup", which opens the management page.
#include <windows.h>

#include <string>

namespace kavoru {

// Nothing for success; "Desktop shell request failed (HRESULT <unsigned decimal>)" otherwise.
void CheckShellResult(HRESULT result);

// The whole shell request for the installation at `installDirectory`; throws on every failure.
// The calling thread must be in a single-threaded COM apartment.
void RunInInteractiveDesktop(const std::wstring& installDirectory);

}  // namespace kavoru

#pragma once
// The non-elevated instance hands the work to an elevated one: through the elevation prompt
// ("runas"), and for an uninstallation through a temporary copy of the uninstaller.
#include <windows.h>

#include <cstdint>
#include <string>

namespace kavoru {

struct RelaunchTarget {
    std::wstring file;
    std::wstring parameters;
};

// "--elevated --directory " + quoted location, and for an uninstallation " --uninstall
// --original " + quoted running executable + " --wait-parent " + process id.
std::wstring ElevatedInstanceParameters(const std::wstring& installDirectory);
std::wstring UninstallRelaunchParameters(const std::wstring& installDirectory, const std::wstring& runningExecutable,
                                         std::uint32_t processId);

// The file and parameters for the elevated instance. In uninstall mode this creates a new
// protected directory under %TEMP% holding "NativeUninstall.exe" (a copy of the running
// executable); "Prepare temporary uninstaller" (Windows error) when the copy fails.
RelaunchTarget PrepareElevatedRelaunch(bool uninstallMode, const std::wstring& installDirectory);

enum class RelaunchOutcome { Started, Declined };

// What a failed ShellExecuteExW means: ERROR_CANCELLED is the user declining the prompt; any
// other code raises "Request Windows administrator authorization". Separate so the declined
// prompt, which no test platform produces on request, can be shown.
RelaunchOutcome RelaunchOutcomeForError(DWORD error);

// ShellExecuteExW with "runas". Declined: the user refused the elevation prompt. Any other
// failure raises "Request Windows administrator authorization".
RelaunchOutcome RequestElevatedRelaunch(HWND owner, const RelaunchTarget& target);

}  // namespace kavoru

#pragma once
// The non-elevated instance hands the work to an elevated one through the elevation prompt
// ("runas"). An uninstallation goes through a temporary copy of the uninstaller, because the
// registered one cannot remove its own file while it runs.
//
// Nothing is ever elevated from a folder the user can write: the prompt is for the registered
// "Uninstall.exe" itself (its folder belongs to administrators), and that elevated instance makes
// the temporary copy in a folder with the elevated access list and starts it directly.
#include <windows.h>

#include <cstdint>
#include <string>

#include "win/unique_handle.h"

namespace kavoru {

struct RelaunchTarget {
    std::wstring file;
    std::wstring parameters;
    // With a --log file: set by the elevated instance once it has taken this process's handle of
    // it (the parameters name both handles); this process does not end before.
    win::UniqueHandle logTaken;
};

// "--elevated --directory " + quoted location.
std::wstring ElevatedInstanceParameters(const std::wstring& installDirectory);
// For the registered uninstaller's elevated instance: the above, " --uninstall --wait-parent " and
// the id of the instance that asked for it.
std::wstring UninstallElevationParameters(const std::wstring& installDirectory, std::uint32_t processId);
// For the temporary copy: the elevated parameters, " --uninstall --original " + quoted registered
// uninstaller, " --wait-parent " + the id of the instance that started the copy.
std::wstring UninstallRelaunchParameters(const std::wstring& installDirectory, const std::wstring& runningExecutable,
                                         std::uint32_t processId);

// The file and parameters for the elevated instance: this program for an installation, the
// registered uninstaller for an uninstallation; with this process's --log file, the handles the
// elevated instance takes it by (" --parent-log N --parent-log-taken M").
RelaunchTarget PrepareElevatedRelaunch(bool uninstallMode, const std::wstring& installDirectory);

enum class RelaunchOutcome { Started, Declined };

// What a failed ShellExecuteExW means: ERROR_CANCELLED is the user declining the prompt; any
// other code raises "Request Windows administrator authorization". Separate so the declined
// prompt, which no test platform produces on request, can be shown.
RelaunchOutcome RelaunchOutcomeForError(DWORD error);

// ShellExecuteExW with "runas". Declined: the user refused the elevation prompt. Any other
// failure raises "Request Windows administrator authorization". With a log file to hand over it
// returns once the new instance has taken it or ended, at most kPreviousInstanceWaitMs later.
RelaunchOutcome RequestElevatedRelaunch(HWND owner, const RelaunchTarget& target);

// The temporary copy of the running uninstaller: "NativeUninstall.exe" in a new staging directory
// under %TEMP% (elevated access list, locked until the copy has started), started with the
// uninstall parameters and this process's id to wait for.
struct TemporaryUninstaller {
    std::wstring path;
    DWORD processId = 0;
    win::UniqueHandle process;
    // An unattended copy's main thread, not yet running (ResumeThread starts it); null otherwise.
    win::UniqueHandle suspendedThread;
};

// What an unattended hand-over adds: the options put before the uninstall parameters, an event
// the copy inherits (named in those options) and this process's standard output and error,
// which the copy writes to as well. Such a copy is started suspended.
struct UnattendedHandOver {
    std::wstring leadingParameters;
    HANDLE readyEvent = nullptr;
};

// "Prepare temporary uninstaller" or "Start temporary uninstaller" (Windows errors). When this
// process writes a log file (--log), the copy inherits that file and is told its handle
// ("--log-handle N"): it never opens a path.
TemporaryUninstaller StartTemporaryUninstaller(const std::wstring& uninstaller, const std::wstring& installDirectory,
                                               const UnattendedHandOver* unattended);

// What the elevated uninstaller does before any window: judges the registered location's folder
// chain (CheckInstallFolderChain; "No registered installation to uninstall" without one), starts
// the temporary copy, then waits up to kPreviousInstanceWaitMs for `waitParentProcessId` (the
// instance that asked for elevation), so that when the copy's own wait for this process ends,
// neither still runs the uninstaller.
TemporaryUninstaller HandOverToTemporaryUninstaller(const std::wstring& uninstaller, const std::wstring& installDirectory,
                                                    std::uint32_t waitParentProcessId);

}  // namespace kavoru

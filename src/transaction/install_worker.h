#pragma once
// The elevated instance's installation or uninstallation, on its own thread, under the
// machine-wide transaction lock, with the transcript "install.log". Reports only by posting to
// the window.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/staging_directory.h"

namespace kavoru {

// How long the worker waits for the instance that started it (a temporary uninstaller's
// parent) to end before it gives up without changing anything.
inline constexpr DWORD kPreviousInstanceWaitMs = 30000;

// Waits up to timeoutMs for the process to end. True when it ended, and also when it cannot be
// opened (it has ended already) or the id is 0 (none).
bool WaitForProcessEnd(std::uint32_t processId, DWORD timeoutMs);

// What the worker reads of the window's and the command line's state. The pointed-to fields are
// shared with the window, which keeps them alive (it refuses to close while busy).
struct InstallJob {
    HWND window = nullptr;
    bool uninstallMode = false;
    bool configRead = false;
    std::wstring installDirectory;
    std::uint32_t waitParentProcessId = 0;
    std::wstring originalUninstallerPath;
    std::string* pendingConfigPatch = nullptr;  // wiped at every ending
    std::atomic<bool>* configApplied = nullptr;
    std::optional<StagingDirectory>* inspectionStaging = nullptr;
    // Only tests shorten this; the window leaves it as it is.
    DWORD previousInstanceWaitMs = kPreviousInstanceWaitMs;
};

// Thread body; never throws. Ends with WM_APP_OPERATION_DONE, or WM_APP_CONFIG_REJECTED.
void InstallWorker(InstallJob job);

// Starts InstallWorker on a detached thread. Throws std::system_error when it cannot.
void LaunchInstallWorkerThread(InstallJob job);

// The running executable's path; "Read executable path" (Windows error) on failure.
std::wstring OwnExecutablePath();

}  // namespace kavoru

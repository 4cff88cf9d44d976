#pragma once
// The elevated instance's installation or uninstallation, on its own thread, under the
// machine-wide transaction lock, with the transcript "install.log". Reports only through its
// WorkerReport.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fs/staging_directory.h"
#include "transaction/running_image.h"
#include "transaction/worker_report.h"
#include "win/unique_handle.h"

namespace kavoru {

// The run's transcript as a --log file copies it at the end: its path for the heading, and a
// handle for reading it, opened while the staging folder is still held and checked, so that the
// copy reads the file this run wrote whatever is at that path by then (the folder lies in the
// user's %TEMP%, whose owner can rename it once it is no longer held).
struct RunTranscript {
    std::wstring path;
    win::UniqueHandle reader;
};

// How long the worker waits for the instance that started it (a temporary uninstaller's
// parent) to end before it gives up without changing anything.
inline constexpr DWORD kPreviousInstanceWaitMs = 30000;

// Waits up to timeoutMs for the process to end. True when it ended, and also when it cannot be
// opened (it has ended already) or the id is 0 (none).
bool WaitForProcessEnd(std::uint32_t processId, DWORD timeoutMs);

// What the worker reads of the window's and the command line's state. The pointed-to fields are
// shared with the window, which keeps them alive (it refuses to close while busy), or with the
// unattended run, which waits for the worker.
struct InstallJob {
    std::shared_ptr<WorkerReport> report;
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
    // Set, when given, once every check has passed and the lock is held, right before the wait for
    // the previous instance: an unattended hand-over ends its first instance then, no earlier.
    HANDLE readyForPreviousInstanceEnd = nullptr;
    // An unattended hand-over's temporary copy: its own folder, into which the registered
    // uninstaller moves once the lock is held. Its first instance, which still runs that file,
    // then waits for this run's end instead of this run for its end (no wait, no ready event);
    // only where the move cannot be made (another volume) does the run fall back to those.
    std::wstring uninstallerSetAsideFolder;
    // Set, when given, once the run has created its transcript: a --log file gets a copy at the end.
    RunTranscript* transcript = nullptr;
};

// The result code of a run that found the lock held by another installation or uninstallation:
// ERROR_INSTALL_ALREADY_RUNNING, which deployment tools retry on.
inline constexpr DWORD kTransactionBusyResult = ERROR_INSTALL_ALREADY_RUNNING;

// Thread body; never throws. Ends with OperationDone, or ConfigRejected.
void InstallWorker(InstallJob job);

// Starts InstallWorker on a detached thread. Raises a failure when it cannot.
void LaunchInstallWorkerThread(InstallJob job);


}  // namespace kavoru

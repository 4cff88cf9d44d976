#include "transaction/install_worker.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_snapshot.h"
#include "config/secret_wipe.h"
#include "core/detached_thread.h"
#include "core/environment.h"
#include "core/failure.h"
#include "core/installer_role.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "fs/staging_directory.h"
#include "package/executable_identity.h"
#include "package/payload_extraction.h"
#include "transaction/gateway_exchange.h"
#include "transaction/install_location.h"
#include "transaction/install_script.h"
#include "transaction/installation_discovery.h"
#include "transaction/registered_uninstaller.h"
#include "transaction/running_image.h"
#include "transaction/transaction_lock.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// One run of the worker. Everything it takes (lock, transcript, its own staging directory) is a
// member, so the failure line is posted while they are still held and they are released before
// the final message, on every path.
class InstallTransaction {
public:
    explicit InstallTransaction(InstallJob job)
        : job_(std::move(job)),
          log_(job_.report->OwnLines()),
          scriptLog_(job_.report->ChildLines(unshownScriptLines_)) {}

    void Run() {
        std::optional<std::wstring> rejection;
        try {
            rejection = Carry();
        } catch (const TransactionBusy& failure) {
            resultCode_ = kTransactionBusyResult;
            ReportFailure(failure);
        } catch (const std::exception& failure) {
            ReportFailure(failure);
        } catch (...) {
            // Nothing throws anything else; should it, the run still ends with its final message.
        }
        // A failed first installation leaves no empty folder of ours behind (the script removes
        // what it put inside).
        installFolder_.hold.reset();
        if (resultCode_ != 0) RemoveCreatedFolders(installFolder_.created);
        // A failed uninstallation leaves the installation with its uninstaller, which its
        // registration names.
        if (resultCode_ != 0 && !setAsideUninstaller_.empty()) {
            PutUninstallerBack(setAsideUninstaller_, job_.uninstallerSetAsideFolder);
        }
        transcript_.reset();
        ownedStaging_.reset();
        lock_ = TransactionLock();
        WipePatch();
        ReportUnshownScriptLines();
        // The ending is the last thing this thread does: once the window has it, it may write the
        // next request and start the next run, which must find the request and the lock already
        // let go.
        if (rejection) {
            try {
                job_.report->ConfigRejected(std::move(*rejection));
                return;
            } catch (...) {
                // No memory for the reason: the run ends as a failed one instead.
            }
        }
        job_.report->OperationDone(resultCode_);
    }

private:
    // The gateway program's reason when it refused the change request (the window returns to its
    // form), nothing when the run went on to the install script.
    std::optional<std::wstring> Carry() {
        if (!IsProcessElevated()) Fail("Windows administrator authorization is required");
        // Checked when the run began too, but the registration may have changed since.
        CheckRegisteredRole();
        std::wstring installerExecutable;
        std::wstring location = job_.installDirectory;
        if (job_.uninstallMode) {
            installerExecutable = ResolveInstallerPath(job_.originalUninstallerPath);
            if (ExecutableIdentity(OwnExecutablePath()) != RegisteredUninstallerIdentity(installerExecutable)) {
                Fail("Temporary uninstaller does not match the registered executable");
            }
            location = CheckRegisteredInstallation(installerExecutable);
            // The script removes the folder at its end, so deletion is shared; only administrators
            // may delete or rename it, as the chain's check has just shown.
            installFolder_ = HoldExistingInstallFolder(location, true);
            if (!installFolder_.hold) CheckInstallFolderChain(location);
        } else {
            // Whatever the instance that asked for elevation proposed, the location is decided here,
            // and nothing is extracted for a folder that others can change.
            location = InstallLocationForElevatedRun(job_.installDirectory);
            installFolder_ = HoldExistingInstallFolder(location, false);
        }
        lock_ = TransactionLock::Take();
        // Nothing has changed yet; from here on the files of the previous instance may go.
        if (!SetRegisteredUninstallerAside(installerExecutable)) {
            if (job_.readyForPreviousInstanceEnd != nullptr) ::SetEvent(job_.readyForPreviousInstanceEnd);
            WaitForPreviousInstance();
        }

        const bool useConfiguration = std::string_view(InstallerRole()) == "gateway" && !job_.uninstallMode &&
                                      job_.configRead && job_.inspectionStaging != nullptr &&
                                      job_.inspectionStaging->has_value();
        job_.report->Phase(useConfiguration ? WorkerPhase::Validating : WorkerPhase::Extracting);

        const StagingDirectory* staging = nullptr;
        if (useConfiguration) {
            staging = &**job_.inspectionStaging;
        } else {
            ownedStaging_ = ExtractEmbeddedPackage(ReadEnvironmentVariable(L"TEMP"), log_);
            staging = &*ownedStaging_;
        }

        if (useConfiguration) {
            // The gateway program is started by its path in the inspection's folder.
            CheckStagingAtItsPath(*staging);
            if (std::optional<std::wstring> refused = ValidateChangeRequest(staging->path)) return refused;
        }

        if (!job_.uninstallMode) {
            // The script installs a copy of this very program that nobody without elevation can
            // change, never the file at the path it was started from (see running_image.h).
            installerExecutable = JoinPath(staging->path, L"Uninstall.exe");
            CheckStagingAtItsPath(*staging);
            CopyRunningImage(installerExecutable, "Prepare the installed uninstaller");
            if (!installFolder_.hold) installFolder_ = CreateInstallFolder(location);
        }
        CreateTranscript(staging->path);
        job_.report->Phase(WorkerPhase::ScriptRunning);

        const std::optional<std::string_view> request =
            useConfiguration ? std::optional<std::string_view>(Patch()) : std::nullopt;
        // The script, the uninstaller and the install folder are handed over by their paths: each
        // must still lead to the folder held.
        CheckStagingAtItsPath(*staging);
        if (installFolder_.hold) CheckInstallFolderAtItsPath(installFolder_);
        resultCode_ = RunInstallScript(staging->path, job_.uninstallMode ? L"Uninstall" : L"Install", installFolder_.path,
                                       installerExecutable,
                                       TranscriptSink(transcript_.get(), transcriptIncomplete_, scriptLog_), request);
        if (useConfiguration && resultCode_ == 0 && job_.configApplied != nullptr) job_.configApplied->store(true);

        if (!::FlushFileBuffers(transcript_.get()) || transcriptIncomplete_) {
            log_("WARNING: installation log was not completely saved.\n");
        }
        log_("Installer evidence retained: " + WideToUtf8(staging->path) + "\n");
        return std::nullopt;
    }

    void ReportFailure(const std::exception& failure) {
        try {
            log_(std::string("ERROR: ") + failure.what() + "\n");
        } catch (...) {
            // Out of memory while reporting: the ending still goes out.
        }
    }

    // True when the registered uninstaller, which the previous instance still runs, is out of the
    // way in the set-aside folder, so that nobody has to wait for that instance.
    bool SetRegisteredUninstallerAside(const std::wstring& installerExecutable) {
        if (job_.uninstallerSetAsideFolder.empty()) return false;
        if (!MoveUninstallerAside(installerExecutable, job_.uninstallerSetAsideFolder)) {
            log_("The registered uninstaller lies on another volume than " + WideToUtf8(job_.uninstallerSetAsideFolder) +
                 ": the uninstallation goes on once the first uninstaller instance has ended.\n");
            return false;
        }
        setAsideUninstaller_ = installerExecutable;
        return true;
    }

    void WaitForPreviousInstance() {
        if (!WaitForProcessEnd(job_.waitParentProcessId, job_.previousInstanceWaitMs)) {
            Fail("Previous uninstaller instance has not exited; no installation files changed");
        }
    }

    // The folder and the uninstaller came from the unelevated side, which anybody can start from
    // a folder of their own making; with administrator rights only the registered installation is
    // removed.
    std::wstring CheckRegisteredInstallation(const std::wstring& installerExecutable) const {
        const std::wstring location = RegisteredLocationToUninstall();
        if (!IsSameLocalPath(ResolveInstallerPath(job_.installDirectory), location)) {
            Fail("Uninstall location is not the registered installation");
        }
        if (!IsSameLocalPath(installerExecutable, JoinPath(location, L"Uninstall.exe"))) {
            Fail("Uninstaller is not the registered installation's Uninstall.exe");
        }
        return location;
    }

    // Nothing when the gateway program accepted the request, else its reason. The staging
    // directory stays for the next attempt.
    std::optional<std::wstring> ValidateChangeRequest(const std::wstring& staging) {
        const GatewayProgramAnswer answer = ExchangeWithGatewayProgram(staging, L"--installer-config-validate", Patch());
        if (answer.exitCode == 0 && ResponseSucceeded(answer.response)) return std::nullopt;
        return ResponseErrorText(answer.response);
    }

    void CreateTranscript(const std::wstring& staging) {
        transcript_.reset(::CreateFileW(ToExtendedLengthPath(staging + L"\\install.log").c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!transcript_) RaiseWindowsError("Create installation transcript");
        transcriptIncomplete_ = false;
        if (job_.transcript != nullptr) {
            job_.transcript->path = staging + L"\\install.log";
            // The writer above shares reading; this reader must share writing with it.
            job_.transcript->reader.reset(::CreateFileW(ToExtendedLengthPath(job_.transcript->path).c_str(), GENERIC_READ,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    std::string_view Patch() const {
        return job_.pendingConfigPatch != nullptr ? std::string_view(*job_.pendingConfigPatch) : std::string_view();
    }

    void WipePatch() {
        if (job_.pendingConfigPatch != nullptr) WipeString(*job_.pendingConfigPatch);
    }

    // Script lines the window's queue refused are only missing from the window: the transcript
    // took each of them before it was posted.
    void ReportUnshownScriptLines() {
        if (unshownScriptLines_.Value() == 0) return;
        try {
            log_(UnshownLinesNotice(unshownScriptLines_.Value(), "the installation transcript install.log keeps them."));
        } catch (...) {
            // Out of memory: the final message still goes out.
        }
    }

    InstallJob job_;
    UnshownLineCount unshownScriptLines_;
    // The installer's own lines, which must reach the window, and the script's output, which may
    // outrun it.
    LogSink log_;
    LogSink scriptLog_;
    TransactionLock lock_;
    std::optional<StagingDirectory> ownedStaging_;
    // Held from its check to the end of the script, with the levels this run created.
    HeldInstallFolder installFolder_;
    // The registered uninstaller's path once it has been moved into the set-aside folder.
    std::wstring setAsideUninstaller_;
    win::UniqueHandle transcript_;
    bool transcriptIncomplete_ = false;
    DWORD resultCode_ = 1;
};

}  // namespace

void InstallWorker(InstallJob job) {
    try {
        InstallTransaction(std::move(job)).Run();
    } catch (...) {
        // Nothing may leave a thread entry; Run reports its own failures.
    }
}

void LaunchInstallWorkerThread(InstallJob job) {
    // std::function needs a copyable callable: the job travels in a shared holder.
    auto held = std::make_shared<InstallJob>(std::move(job));
    StartDetachedThread([held] { InstallWorker(std::move(*held)); });
}

bool WaitForProcessEnd(std::uint32_t processId, DWORD timeoutMs) {
    if (processId == 0) return true;
    const win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    return !process || ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace kavoru

#include "transaction/install_worker.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/environment.h"
#include "app/failure.h"
#include "app/installer_role.h"
#include "app/log_sink.h"
#include "app/text_conversion.h"
#include "app/window_messages.h"
#include "config/config_snapshot.h"
#include "config/secret_wipe.h"
#include "fs/path_rules.h"
#include "package/executable_identity.h"
#include "package/payload_extraction.h"
#include "transaction/gateway_exchange.h"
#include "transaction/install_script.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

constexpr DWORD kExecutablePathCapacity = 32768;
constexpr wchar_t kTransactionMutexName[] = L"Global\\KavoruGatewayInstallTransaction";

constexpr WPARAM kPhaseExtracting = 0;
constexpr WPARAM kPhaseScriptRunning = 1;
constexpr WPARAM kPhaseValidating = 2;

// One run of the worker. Everything it takes (lock, transcript, its own staging directory) is a
// member, so the failure line is posted while they are still held and they are released before
// the final message, on every path.
class InstallTransaction {
public:
    explicit InstallTransaction(InstallJob job) : job_(std::move(job)), log_(PostLogLine(job_.window)) {}

    void Run() {
        std::optional<std::wstring> rejection;
        try {
            rejection = Carry();
        } catch (const std::exception& failure) {
            try {
                log_(std::string("ERROR: ") + failure.what() + "\n");
            } catch (...) {
                // Out of memory while reporting: the final message below still goes out.
            }
        } catch (...) {
            // Nothing throws anything else; should it, the run still ends with its final message.
        }
        transcript_.reset();
        ownedStaging_.reset();
        lock_.reset();
        WipePatch();
        // The final message is the last thing this thread does: once the window has it, it may
        // write the next request and start the next run, which must find the request and the
        // lock already let go.
        if (rejection) {
            try {
                PostOwnedPayload(job_.window, WM_APP_CONFIG_REJECTED, 0,
                                 std::make_unique<std::wstring>(std::move(*rejection)));
                return;
            } catch (...) {
                // No memory for the reason: the run ends as a failed one instead.
            }
        }
        ::PostMessageW(job_.window, WM_APP_OPERATION_DONE, resultCode_, 0);
    }

private:
    // The gateway program's reason when it refused the change request (the window returns to its
    // form), nothing when the run went on to the install script.
    std::optional<std::wstring> Carry() {
        WaitForPreviousInstance();
        if (!IsProcessElevated()) Fail("Windows administrator authorization is required");
        const std::wstring installerExecutable =
            job_.uninstallMode ? ResolveInstallerPath(job_.originalUninstallerPath) : OwnExecutablePath();
        if (job_.uninstallMode && ExecutableIdentity(OwnExecutablePath()) != ExecutableIdentity(installerExecutable)) {
            Fail("Temporary uninstaller does not match the registered executable");
        }
        TakeTransactionLock();

        const bool useConfiguration = std::string_view(InstallerRole()) == "gateway" && !job_.uninstallMode &&
                                      job_.configRead && job_.inspectionStaging != nullptr &&
                                      job_.inspectionStaging->has_value();
        ::PostMessageW(job_.window, WM_APP_PHASE, useConfiguration ? kPhaseValidating : kPhaseExtracting, 0);

        const StagingDirectory* staging = nullptr;
        if (useConfiguration) {
            staging = &**job_.inspectionStaging;
        } else {
            ownedStaging_ = ExtractEmbeddedPackage(ReadEnvironmentVariable(L"TEMP"), log_);
            staging = &*ownedStaging_;
        }

        if (useConfiguration) {
            if (std::optional<std::wstring> refused = ValidateChangeRequest(staging->path)) return refused;
        }

        CreateTranscript(staging->path);
        ::PostMessageW(job_.window, WM_APP_PHASE, kPhaseScriptRunning, 0);

        const std::optional<std::string_view> request =
            useConfiguration ? std::optional<std::string_view>(Patch()) : std::nullopt;
        resultCode_ = RunInstallScript(staging->path, job_.uninstallMode ? L"Uninstall" : L"Install",
                                       job_.installDirectory, installerExecutable,
                                       TranscriptSink(transcript_.get(), transcriptIncomplete_, log_), request);
        if (useConfiguration && resultCode_ == 0 && job_.configApplied != nullptr) job_.configApplied->store(true);

        if (!::FlushFileBuffers(transcript_.get()) || transcriptIncomplete_) {
            log_("WARNING: installation log was not completely saved.\n");
        }
        log_("Installer evidence retained: " + WideToUtf8(staging->path) + "\n");
        return std::nullopt;
    }

    void WaitForPreviousInstance() {
        if (job_.waitParentProcessId == 0) return;
        // A parent that already ended (or cannot be opened) is not waited for.
        const win::UniqueHandle parent(::OpenProcess(SYNCHRONIZE, FALSE, job_.waitParentProcessId));
        if (!parent) return;
        if (::WaitForSingleObject(parent.get(), job_.previousInstanceWaitMs) != WAIT_OBJECT_0) {
            Fail("Previous uninstaller instance has not exited; no installation files changed");
        }
    }

    // The lock is the named object's existence while our handle is open; nobody ever waits on it,
    // so a second installer fails at once instead of queueing behind the first.
    void TakeTransactionLock() {
        ::SetLastError(ERROR_SUCCESS);
        lock_.reset(::CreateMutexW(nullptr, FALSE, kTransactionMutexName));
        if (!lock_ || ::GetLastError() == ERROR_ALREADY_EXISTS) {
            lock_.reset();
            Fail("Another product installation or uninstallation is running");
        }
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
    }

    std::string_view Patch() const {
        return job_.pendingConfigPatch != nullptr ? std::string_view(*job_.pendingConfigPatch) : std::string_view();
    }

    void WipePatch() {
        if (job_.pendingConfigPatch != nullptr) WipeString(*job_.pendingConfigPatch);
    }

    InstallJob job_;
    LogSink log_;
    win::UniqueHandle lock_;
    std::optional<StagingDirectory> ownedStaging_;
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

void LaunchInstallWorkerThread(InstallJob job) { std::thread(InstallWorker, std::move(job)).detach(); }

std::wstring OwnExecutablePath() {
    std::wstring path(kExecutablePathCapacity, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kExecutablePathCapacity);
    if (length == 0 || length >= kExecutablePathCapacity) RaiseWindowsError("Read executable path");
    path.resize(length);
    return path;
}

}  // namespace kavoru

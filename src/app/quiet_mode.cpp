#include "app/quiet_mode.h"

#include <memory>
#include <string>

#include "app/run_log_file.h"
#include "config/change_request.h"
#include "config/config_snapshot.h"
#include "config/json_writer.h"
#include "config/settings_file.h"
#include "core/decimal_text.h"
#include "core/failure.h"
#include "core/installer_role.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "fs/staging_directory.h"
#include "transaction/config_inspection.h"
#include "transaction/elevated_relaunch.h"
#include "transaction/install_location.h"
#include "transaction/install_worker.h"
#include "transaction/installation_discovery.h"
#include "transaction/running_image.h"
#include "ui/installer_texts.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

bool IsGatewayRole() { return std::string_view(InstallerRole()) == "gateway"; }

std::string ReadSettingsFile(const std::wstring& path) {
    const std::wstring resolved = ResolveFromCurrentDirectory(path);
    const win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(resolved).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError(("Open settings file " + WideToUtf8(resolved)).c_str());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) RaiseWindowsError("Read settings file");
    if (size.QuadPart > static_cast<LONGLONG>(kSettingsFileByteLimit)) Fail("Settings file is larger than 16384 bytes");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        RaiseWindowsError("Read settings file");
    }
    bytes.resize(read);
    return bytes;
}

// The request the unchanged form would send, with the file's settings typed in.
std::string BuildUnattendedRequest(std::unique_ptr<JsonValue> configuration, const JsonValue& fileSettings) {
    ConfigSnapshot snapshot;
    BuildSnapshot(snapshot, std::move(*configuration));
    if (NeedsAdministrator(snapshot)) {
        Fail("The gateway needs a new administrator, which an unattended installation cannot create: the package "
             "carries no installation preset");
    }
    const JsonValue unchanged = ApplyPresetServers(snapshot, Member(snapshot.response, "config"));
    const JsonValue edited = ApplySettingsFile(snapshot, unchanged, fileSettings);
    std::string request = SerializeJson(BuildChangeRequest(snapshot, edited, "", ""));
    if (request.size() > kChangeRequestByteLimit) Fail("Settings file: the configuration request is longer than 16384 bytes");
    return request;
}

// The inspection of the window's elevated instance, on this thread.
std::unique_ptr<JsonValue> InspectConfiguration() {
    ConsoleReport report;
    ConfigInspectionWorker(report);
    if (report.ending() != ConsoleReport::Ending::Read) {
        Fail(("Configuration inspection failed: " + WideToUtf8(report.reason())).c_str());
    }
    return report.TakeConfiguration();
}

// Runs the install worker on this thread; its lines go to standard output as it goes.
int RunWorker(InstallJob job) {
    const char* operation = job.uninstallMode ? "Uninstallation" : "Installation";
    auto report = std::make_shared<ConsoleReport>();
    job.report = report;
    RunTranscript transcript;
    job.transcript = &transcript;
    InstallWorker(std::move(job));
    // Whatever the ending: the transcript is what a failure's reader needs most.
    NoteTranscriptForLogFile(std::move(transcript));
    if (report->ending() == ConsoleReport::Ending::Rejected) {
        Fail(("The gateway program refused the configuration: " + WideToUtf8(report->reason())).c_str());
    }
    const DWORD result = report->resultCode();
    if (result == kTransactionBusyResult) {
        throw QuietFailure(static_cast<int>(result), "Another product installation or uninstallation is running");
    }
    if (result != 0) {
        // The cause, which is otherwise only on standard output, goes into the one standard-error line.
        std::string message = std::string(operation) + " failed with exit code " + DecimalText(result);
        if (!report->lastError().empty()) message += ": " + report->lastError();
        throw QuietFailure(static_cast<int>(result), message);
    }
    return 0;
}

int QuietInstall(const LaunchSettings& settings, const EntryOptions& options) {
    InstallJob job;
    job.installDirectory = settings.installDirectory;
    std::string request;
    if (IsGatewayRole()) {
        // The file's own faults come first, before anything is extracted.
        const JsonValue fileSettings =
            options.settingsFile.empty() ? MakeObject() : ParseSettingsFile(ReadSettingsFile(options.settingsFile));
        request = BuildUnattendedRequest(InspectConfiguration(), fileSettings);
        job.configRead = true;
        job.inspectionStaging = &InspectionStaging();
        job.pendingConfigPatch = &request;
    }
    RunWorker(std::move(job));
    std::string result = std::string("KAVORU_NATIVE_INSTALLER_INSTALLED role=") + InstallerRole();
    if (IsGatewayRole()) result += " management=" + WideToUtf8(kManagementAddress);
    StandardOutputSink()(result + "\n");
    return 0;
}

// The registered Uninstall.exe cannot remove its own file while it runs: as in the window, a
// temporary copy does the work. That copy moves this program's file out of the install folder
// (Windows lets a running program be renamed), so this instance waits for the copy's end and ends
// with its code: a deployment tool that waits for this process sees the uninstallation's result.
// Only where the file cannot be moved (the copy's folder on another volume) does the copy ask
// this instance to end first, through the ready event, as soon as its checks have passed and it
// holds the lock.
int QuietHandOver(const LaunchSettings& settings) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const win::UniqueHandle ready(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    if (!ready) RaiseWindowsError("Start temporary uninstaller");
    std::wstring parameters =
        L"--quiet --ready-event " + Utf8ToWide(DecimalText(reinterpret_cast<std::uintptr_t>(ready.get())));
    const UnattendedHandOver handOver{std::move(parameters), ready.get()};
    const TemporaryUninstaller copy = StartTemporaryUninstaller(OwnExecutablePath(), settings.installDirectory, &handOver);
    // The copy is made: this program's file may be moved from here on, and the copy may start.
    ReleaseRunningImage();
    if (::ResumeThread(copy.suspendedThread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(copy.process.get(), 1);
        RaiseWindowsErrorCode(error, "Start temporary uninstaller");
    }
    const HANDLE waited[] = {ready.get(), copy.process.get()};
    const DWORD woken = ::WaitForMultipleObjects(2, waited, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
        StandardOutputSink()("Uninstallation handed over to " + WideToUtf8(copy.path) + " (process " +
                             DecimalText(copy.processId) + "); it removes the product once this process has ended.\n");
        return 0;
    }
    DWORD code = 1;
    if (woken != WAIT_OBJECT_0 + 1 || !::GetExitCodeProcess(copy.process.get(), &code)) {
        RaiseWindowsError("Wait for temporary uninstaller");
    }
    // The copy wrote its own lines, and its failure line, to the same standard output and error.
    return static_cast<int>(code);
}

int QuietUninstall(const LaunchSettings& settings, const EntryOptions& options) {
    InstallJob job;
    job.uninstallMode = true;
    job.waitParentProcessId = settings.waitParentProcessId;
    if (settings.originalUninstallerPath.empty()) {
        // A setup file run from a deployment tool's cache removes the registered installation.
        const std::wstring location = RegisteredLocationToUninstall();
        job.installDirectory = location;
        job.originalUninstallerPath = JoinPath(location, L"Uninstall.exe");
    } else {
        job.installDirectory = settings.installDirectory;
        job.originalUninstallerPath = settings.originalUninstallerPath;
        job.readyForPreviousInstanceEnd = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(options.readyEvent));
        // The copy's own folder, which holds nothing but the copy: where the registered file goes.
        if (job.readyForPreviousInstanceEnd != nullptr) job.uninstallerSetAsideFolder = ParentFolder(OwnExecutablePath());
    }
    RunWorker(std::move(job));
    StandardOutputSink()(std::string("KAVORU_NATIVE_INSTALLER_UNINSTALLED role=") + InstallerRole() + "\n");
    return 0;
}

}  // namespace

int RunQuietMode(const LaunchSettings& settings, const EntryOptions& options) {
    // First of all, so that every later line, the refusals included, is in the file too. This
    // process writes it with its own rights: the path is its caller's, who already runs it elevated.
    if (options.logGiven) StartLogFile(options.logFile);
    if (options.logHandle != 0) AdoptInheritedLogFile(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(options.logHandle)));
    if (!IsProcessElevated()) {
        throw QuietFailure(kQuietElevationRequired,
                           "Quiet mode requires administrator rights: run it elevated or as SYSTEM");
    }
    if (settings.uninstallMode && IsServerRole()) Fail("Server maintenance uses the existing service management tools");
    CheckRegisteredRole();
    // Before anything else: from here on the file this program was started from stays as it is.
    HoldRunningImage();
    // The location's folders are checked before anything else: the gateway's configuration is read
    // (its program started) before the worker's own checks.
    if (settings.uninstallMode) {
        CheckInstallFolderChain(RegisteredLocationToUninstall());
    } else {
        InstallLocationForElevatedRun(settings.installDirectory);
    }
    if (!options.settingsFile.empty() && (!IsGatewayRole() || settings.uninstallMode)) {
        Fail("Settings file applies to a gateway installation only");
    }
    if (!settings.uninstallMode) return QuietInstall(settings, options);
    if (settings.originalUninstallerPath.empty() && IsUninstallerFileName(FileNamePart(OwnExecutablePath()))) {
        return QuietHandOver(settings);
    }
    return QuietUninstall(settings, options);
}

}  // namespace kavoru

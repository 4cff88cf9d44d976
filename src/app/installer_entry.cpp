#include "app/installer_entry.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/quiet_mode.h"
#include "app/read_only_verification.h"
#include "app/run_log_file.h"
#include "app/usage_text.h"
#include "core/failure.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/log_sink.h"
#include "core/system_libraries.h"
#include "core/text_conversion.h"
#include "fs/staging_directory.h"
#include "transaction/elevated_relaunch.h"
#include "transaction/install_location.h"
#include "transaction/install_worker.h"
#include "transaction/installation_discovery.h"
#include "transaction/running_image.h"
#include "ui/installer_window.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// The platform's own split, whose quoting rules callers rely on; the shell is loaded here, after the
// search for libraries was restricted to System32.
std::vector<std::wstring> ReadArguments() {
    int count = 0;
    win::UniqueLocal<wchar_t**> argv(Shell32().commandLineToArgv(::GetCommandLineW(), &count));
    if (!argv) RaiseWindowsError("Read arguments");
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv.get()[i]);
    return arguments;
}

// Runs `step`; a failure is told in a box before it ends the process, for an elevated instance
// whose user is waiting for a window.
template <typename Step>
void RefuseInBox(Step&& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        ::MessageBoxW(nullptr, Utf8ToWide(failure.what()).c_str(), L"尚未开始安装", MB_OK | MB_ICONERROR);
        throw;
    }
}

// The registered uninstaller, elevated, has no window of its own: it starts the temporary copy
// that does the work (after judging the registered location, see elevated_relaunch.h).
int RunUninstallHandOver(const LaunchSettings& settings) {
    RefuseInBox([&] {
        HandOverToTemporaryUninstaller(OwnExecutablePath(), settings.installDirectory, settings.waitParentProcessId);
    });
    return 0;
}

// --log in the window: the first instance opens the file, with the user's own rights; the elevated
// instance takes that instance's handle, and a temporary uninstaller inherits it (run_log_file.h).
void StartWindowLogFile(const LaunchSettings& settings, const EntryOptions& options) {
    if (options.logGiven) StartLogFile(options.logFile);
    if (!settings.elevatedInstance) return;
    if (options.parentLogGiven) {
        RefuseInBox([&] { TakeLogFileFromParent(options.parentLogHandle, options.parentLogTaken); });
    } else if (options.logHandleGiven) {
        RefuseInBox([&] { AdoptInheritedLogFile(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(options.logHandle))); });
    }
}

int RunInteractive(HINSTANCE instance, const LaunchSettings& settings, const EntryOptions& options) {
    // First of all, so that every later line, the refusals included, is in the file too.
    StartWindowLogFile(settings, options);
    if (settings.elevatedInstance && !IsProcessElevated()) Fail("Elevated mode requires Windows administrator authorization");
    if (settings.uninstallMode && IsServerRole()) {
        Fail("Server maintenance uses the existing service management tools");
    }
    if (settings.elevatedInstance) {
        // Before anything else: from here on the file this program was started from stays as it is.
        RefuseInBox(HoldRunningImage);
        RefuseInBox(CheckRegisteredRole);
        // The gateway's and the server's location is not the user's to choose: another one than the
        // managed location never came from our own first instance. (The access role's choice is
        // checked by the worker, whose refusal the window shows.)
        if (!settings.uninstallMode && !IsAccessRole()) RefuseInBox([&] { InstallLocationForElevatedRun(settings.installDirectory); });
    }
    if (settings.elevatedInstance && settings.uninstallMode && settings.originalUninstallerPath.empty()) {
        return RunUninstallHandOver(settings);
    }
    const int code = RunInstallerWindow(instance);
    NoteTranscriptForLogFile(TakeWindowTranscript());
    return code;
}

int RunModes(HINSTANCE instance) {
    const std::vector<std::wstring> arguments = ReadArguments();
    LaunchSettings& settings = CurrentLaunchSettings();
    settings.installDirectory = DefaultInstallDirectory();
    if (IsServerRole()) {
        settings.installDirectory = kServerLocationDescription;
    }
    const std::wstring executable = OwnExecutablePath();
    if (IsUninstallerFileName(FileNamePart(executable))) settings.uninstallMode = true;
    if (settings.uninstallMode) settings.installDirectory = ParentFolder(executable);

    EntryOptions options;
    ApplyCommandLine(arguments, settings, options);
    // Asked by somebody at a console or a script that wants to know what it runs: no window.
    if (options.help) {
        StandardOutputSink()(UsageText(InstallerRole()));
        return 0;
    }
    if (options.version) {
        StandardOutputSink()(VersionText());
        return 0;
    }
    CheckOptionModes(options, settings);
    if (options.verifyOnly) return RunReadOnlyVerification(settings, options.outputFolder);
    if (options.quiet) return RunQuietMode(settings, options);
    return RunInteractive(instance, settings, options);
}

int RunInstallerModes(HINSTANCE instance) {
    try {
        return RunModes(instance);
    } catch (const QuietFailure& failure) {
        WriteStandardError(FailureLine(failure.what()));
        return failure.exitCode();
    } catch (const std::exception& failure) {
        WriteStandardError(FailureLine(failure.what()));
        return 1;
    }
}

}  // namespace

int RunInstaller(HINSTANCE instance) {
    const int code = RunInstallerModes(instance);
    // A --log file ends with the run's transcript, after the result or failure line; the run's
    // code stands whatever happens to that copy.
    try {
        FinishLogFile();
    } catch (const std::exception&) {
    }
    return code;
}

}  // namespace kavoru

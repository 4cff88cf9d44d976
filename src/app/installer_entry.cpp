#include "app/installer_entry.h"

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "app/failure.h"
#include "app/installer_role.h"
#include "app/launch_settings.h"
#include "app/log_sink.h"
#include "app/read_only_verification.h"
#include "fs/staging_directory.h"
#include "transaction/install_worker.h"
#include "transaction/installation_discovery.h"
#include "ui/installer_window.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

std::vector<std::wstring> ReadArguments() {
    int count = 0;
    win::UniqueLocal<wchar_t**> argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!argv) RaiseWindowsError("Read arguments");
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv.get()[i]);
    return arguments;
}

int RunInteractive(HINSTANCE instance, const LaunchSettings& settings) {
    if (settings.elevatedInstance && !IsProcessElevated()) Fail("Elevated mode requires Windows administrator authorization");
    if (settings.uninstallMode && IsServerRole()) {
        Fail("Server maintenance uses the existing service management tools");
    }
    return RunInstallerWindow(instance);
}

int RunModes(HINSTANCE instance) {
    const std::vector<std::wstring> arguments = ReadArguments();
    LaunchSettings& settings = CurrentLaunchSettings();
    settings.installDirectory = DefaultInstallDirectory();
    if (IsServerRole()) {
        settings.installDirectory = L"自动识别现有服务目录；升级保留原目录和业务数据";
    }
    const std::wstring executable = OwnExecutablePath();
    if (IsUninstallerFileName(FileNamePart(executable))) settings.uninstallMode = true;
    if (settings.uninstallMode) settings.installDirectory = ParentFolder(executable);

    EntryOptions options;
    ApplyCommandLine(arguments, settings, options);
    if (options.verifyOnly) return RunReadOnlyVerification(settings, options.outputFolder);
    return RunInteractive(instance, settings);
}

}  // namespace

int RunInstaller(HINSTANCE instance) {
    try {
        return RunModes(instance);
    } catch (const std::exception& failure) {
        WriteStandardError(FailureLine(failure.what()));
        return 1;
    }
}

}  // namespace kavoru

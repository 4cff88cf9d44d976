#include "transaction/install_script.h"

#include "core/failure.h"
#include "core/installer_role.h"
#include "core/windows_folder.h"
#include "fs/path_rules.h"
#include "transaction/child_process.h"

namespace kavoru {

std::vector<std::wstring> BuildInstallScriptArguments(const std::wstring& stagingDirectory,
                                                      const std::wstring& action,
                                                      const std::wstring& installDirectory,
                                                      const std::wstring& installerExecutable,
                                                      std::wstring_view role,
                                                      bool hasRequest) {
    const std::wstring content = JoinPath(stagingDirectory, L"content");
    const std::wstring script = JoinPath(JoinPath(content, L"bootstrap"), L"Install-Package.ps1");
    const std::wstring payload = JoinPath(content, L"payload");

    // PowerShell hands everything after -File and the script path to the script, so its own
    // options must stand before -File and the script's parameters after it.
    std::vector<std::wstring> arguments = {
        L"-NoLogo", L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass",
        L"-File", ToExtendedLengthPath(script),
        L"-Action", action,
        L"-Role", std::wstring(role),
        L"-Payload", ToExtendedLengthPath(payload),
    };
    // "Verify" ends with the 13 entries above, so its callers may pass empty paths; "Install" and
    // "Uninstall" grow to 17 here.
    if (action != L"Verify") {
        arguments.insert(arguments.end(), {L"-InstallDirectory", installDirectory, L"-InstallerExecutable"});
        // The uninstaller path was already resolved and compared byte for byte with the
        // running copy; it is handed on exactly as registered.
        arguments.push_back(action == L"Uninstall" ? installerExecutable : ToExtendedLengthPath(installerExecutable));
    }
    if (hasRequest) arguments.push_back(L"-GatewayConfiguration");
    // A gateway "Install" with a request gets both switches, 19 entries in all; a server "Install"
    // without one stays at 17.
    if (action == L"Install" && role != L"server") arguments.push_back(L"-RequireInstallationPreset");
    return arguments;
}

DWORD RunInstallScript(const std::wstring& stagingDirectory,
                       const std::wstring& action,
                       const std::wstring& installDirectory,
                       const std::wstring& installerExecutable,
                       const LogSink& sink,
                       std::optional<std::string_view> request) {
    return RunInstallScriptForRole(InstallerRoleWide(), stagingDirectory, action, installDirectory, installerExecutable,
                                   sink, request);
}

DWORD RunInstallScriptForRole(std::wstring_view role,
                              const std::wstring& stagingDirectory,
                              const std::wstring& action,
                              const std::wstring& installDirectory,
                              const std::wstring& installerExecutable,
                              const LogSink& sink,
                              std::optional<std::string_view> request) {
    const std::vector<std::wstring> arguments = BuildInstallScriptArguments(
        stagingDirectory, action, installDirectory, installerExecutable, role, request.has_value());
    const std::wstring windowsFolder = WindowsFolder();
    if (request && (action != L"Install" || role != L"gateway")) {
        Fail("Configuration input is only available during gateway installation");
    }
    return RunChildProcess(SystemPowerShellPath(windowsFolder), arguments, windowsFolder, sink, request, nullptr,
                           kChildTimeoutMs, stagingDirectory);
}

}  // namespace kavoru

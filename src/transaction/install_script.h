#pragma once
// Hands the installation work to the package's own PowerShell script with a fixed command line
// per action and installer role.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_sink.h"

namespace kavoru {

// The script's argument list for one action and role: the PowerShell options, the script, the
// action, the role and the payload; the install directory and installer executable unless the
// action is "Verify"; "-GatewayConfiguration" when a request waits on standard input; and
// "-RequireInstallationPreset" for "Install" outside the role "server". The action is compared
// case-sensitively.
std::vector<std::wstring> BuildInstallScriptArguments(const std::wstring& stagingDirectory,
                                                      const std::wstring& action,
                                                      const std::wstring& installDirectory,
                                                      const std::wstring& installerExecutable,
                                                      std::wstring_view role,
                                                      bool hasRequest);

// Runs "Install-Package.ps1" of the extracted package with Windows PowerShell in streaming mode
// and returns PowerShell's exit code (0 = success). A request is only accepted for a gateway
// "Install"; it reaches the script on its standard input.
DWORD RunInstallScript(const std::wstring& stagingDirectory,
                       const std::wstring& action,
                       const std::wstring& installDirectory,
                       const std::wstring& installerExecutable,
                       const LogSink& sink,
                       std::optional<std::string_view> request);

// The same for an explicit role; RunInstallScript passes this build's role.
DWORD RunInstallScriptForRole(std::wstring_view role,
                              const std::wstring& stagingDirectory,
                              const std::wstring& action,
                              const std::wstring& installDirectory,
                              const std::wstring& installerExecutable,
                              const LogSink& sink,
                              std::optional<std::string_view> request);

}  // namespace kavoru

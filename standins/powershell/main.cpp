// Stand-in for Windows PowerShell in the test prefix, where Wine has none. It understands the
// command lines the installer builds for the package's install script and for the installed
// management-page helper, and carries out the sample product's script contract
// (docs/install-script-contract.md) so that installations can be tested end to end.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "console_output.h"
#include "core/text_conversion.h"
#include "file_tree.h"
#include "install_package.h"
#include "open_setup.h"
#include "powershell_command_line.h"
#include "script_failure.h"
#include "test_controls.h"
#include "win/unique_handle.h"

namespace {

using namespace standin;

// One byte more than the installer ever sends, so an oversized input is noticed, not truncated.
constexpr size_t kConfigurationInputReadLimit = 16385;

std::vector<std::wstring> ReadArguments() {
    int count = 0;
    kavoru::win::UniqueLocal<LPWSTR*> split(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::wstring> arguments;
    for (int i = 1; split && i < count; ++i) arguments.emplace_back(split.get()[i]);
    return arguments;
}

std::string ReadConfigurationInput() {
    std::string input;
    char buffer[4096];
    DWORD read = 0;
    while (input.size() < kConfigurationInputReadLimit &&
           ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        input.append(buffer, read);
    }
    ::SecureZeroMemory(buffer, sizeof(buffer));
    return input;
}

void Wipe(std::string& secret) {
    ::SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}

std::wstring FileNameOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

int RunScript(const PowerShellInvocation& invocation, const std::string* request) {
    if (!IsFile(invocation.scriptPath)) {
        throw PowerShellFailure("The argument '" + kavoru::WideToUtf8(invocation.scriptPath) +
                                "' to the -File parameter does not exist. Provide the path to an existing '.ps1' "
                                "file as an argument to the -File parameter.");
    }
    const std::wstring script = ToLowerAscii(FileNameOf(invocation.scriptPath));
    if (script == L"install-package.ps1") return RunInstallPackage(invocation, request);
    if (script == L"reset-kavoru-gatewayadmin.ps1") return RunOpenSetup(invocation);
    throw PowerShellFailure("The PowerShell stand-in does not know the script '" +
                            kavoru::WideToUtf8(invocation.scriptPath) + "'.");
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> arguments = ReadArguments();
    if (arguments.size() == 3 && arguments[0] == kOutputHolderSwitch) {
        return RunOutputHolder(static_cast<DWORD>(std::wcstoul(arguments[1].c_str(), nullptr, 10)),
                               static_cast<DWORD>(std::wcstoul(arguments[2].c_str(), nullptr, 10)));
    }
    RecordArguments(arguments);
    RecordModulePaths();

    // The configuration input is taken off the pipe at once and kept only in memory; the script
    // emulation decides at its own point whether it is acceptable.
    std::string input;
    Misbehaviour misbehaviour;
    int exitCode = 0;
    try {
        const PowerShellInvocation invocation = ParsePowerShellCommandLine(arguments);
        const bool hasInput = invocation.HasSwitch(L"gatewayconfiguration");
        if (hasInput) {
            input = ReadConfigurationInput();
            RecordInputSize(input.size());
        }
        misbehaviour = ReadMisbehaviour(invocation.Value(L"action"));
        if (misbehaviour.silenceMs) ::Sleep(*misbehaviour.silenceMs);
        if (misbehaviour.releaseFile) WaitForRelease(*misbehaviour.releaseFile);
        if (misbehaviour.grandchildHoldMs) StartOutputHolder(*misbehaviour.grandchildHoldMs);
        if (misbehaviour.errorText) WriteErrorLine(*misbehaviour.errorText);
        exitCode = misbehaviour.exitCode ? static_cast<int>(*misbehaviour.exitCode)
                                         : RunScript(invocation, hasInput ? &input : nullptr);
    } catch (const PowerShellFailure& failure) {
        WriteErrorLine(failure.what());
        exitCode = kExitFailure;
    } catch (const ScriptFailure& failure) {
        WriteErrorLine(std::string("ERROR: ") + failure.what());
        exitCode = failure.exitCode();
    } catch (const std::exception& failure) {
        WriteErrorLine(std::string("ERROR: ") + failure.what());
        exitCode = kExitFailure;
    }
    Wipe(input);
    if (misbehaviour.trailingText) WriteRaw(*misbehaviour.trailingText);
    return exitCode;
}

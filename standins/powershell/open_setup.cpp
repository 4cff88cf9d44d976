#include "open_setup.h"

#include <windows.h>

#include "console_output.h"
#include "core/environment.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "script_failure.h"
#include "win/unique_handle.h"

namespace standin {

int RunOpenSetup(const PowerShellInvocation& invocation) {
    for (const auto& [name, value] : invocation.values) {
        if (name != L"action") {
            throw PowerShellFailure("A parameter cannot be found that matches parameter name '" +
                                    kavoru::WideToUtf8(name) + "'.");
        }
    }
    if (ToLowerAscii(invocation.Value(L"action")) != L"opensetup") {
        throw PowerShellFailure("Cannot validate argument on parameter 'Action'. The argument \"" +
                                kavoru::WideToUtf8(invocation.Value(L"action")) +
                                "\" does not belong to the set \"OpenSetup\" specified by the ValidateSet attribute. "
                                "Supply an argument that is in the set and then try the command again.");
    }
    // The desktop shell starts this run, so the test's environment does not reach it: the record
    // goes to a fixed place that a test can find.
    std::wstring log = kavoru::ReadEnvironmentVariable(L"TEMP");
    if (!log.empty() && log.back() != L'\\') log += L'\\';
    log += L"kavoru-powershell-standin.log";
    kavoru::win::UniqueHandle file(::CreateFileW(kavoru::ToExtendedLengthPath(log).c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw ScriptFailure(kExitFailure, "The stand-in log could not be opened: " + kavoru::WideToUtf8(log));
    const std::string line = "OpenSetup " + kavoru::WideToUtf8(invocation.scriptPath) + "\r\n";
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    WriteLine("Management page open requested");
    return 0;
}

}  // namespace standin

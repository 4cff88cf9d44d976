#include "powershell_command_line.h"

#include "core/text_conversion.h"
#include "script_failure.h"

namespace standin {
namespace {

// Script switches take no value; every other script parameter takes the next argument.
const std::set<std::wstring> kScriptSwitches = {L"gatewayconfiguration", L"requireinstallationpreset"};
const std::set<std::wstring> kPowerShellFlags = {L"-nologo", L"-noprofile", L"-noninteractive"};
const std::set<std::wstring> kPowerShellValueOptions = {L"-executionpolicy", L"-windowstyle"};

[[noreturn]] void Refuse(const std::wstring& message) { throw PowerShellFailure(kavoru::WideToUtf8(message)); }

}  // namespace

std::wstring PowerShellInvocation::Value(const std::wstring& lowerName) const {
    const auto found = values.find(lowerName);
    return found == values.end() ? std::wstring() : found->second;
}

std::wstring ToLowerAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

PowerShellInvocation ParsePowerShellCommandLine(const std::vector<std::wstring>& arguments) {
    PowerShellInvocation invocation;
    size_t i = 0;
    for (;; ++i) {
        if (i == arguments.size()) Refuse(L"No -File was given to the PowerShell stand-in.");
        const std::wstring option = ToLowerAscii(arguments[i]);
        if (kPowerShellFlags.count(option) != 0) continue;
        if (kPowerShellValueOptions.count(option) != 0 || option == L"-file") {
            if (i + 1 == arguments.size()) Refuse(L"Missing argument for parameter '" + arguments[i] + L"'.");
            ++i;
            if (option != L"-file") continue;
            invocation.scriptPath = arguments[i];
            ++i;
            break;
        }
        Refuse(L"Unknown PowerShell option '" + arguments[i] + L"'.");
    }
    for (; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != L'-') {
            Refuse(L"A positional parameter cannot be found that accepts argument '" + argument + L"'.");
        }
        const std::wstring name = ToLowerAscii(argument.substr(1));
        if (kScriptSwitches.count(name) != 0) {
            invocation.switches.insert(name);
            continue;
        }
        if (i + 1 == arguments.size()) Refuse(L"Missing an argument for parameter '" + argument.substr(1) + L"'.");
        if (invocation.values.count(name) != 0) {
            Refuse(L"Cannot bind parameter because parameter '" + argument.substr(1) + L"' is specified more than once.");
        }
        invocation.values[name] = arguments[++i];
    }
    return invocation;
}

}  // namespace standin

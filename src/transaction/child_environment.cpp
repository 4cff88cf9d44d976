#include "transaction/child_environment.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "core/failure.h"
#include "core/known_folders.h"
#include "core/windows_folder.h"

namespace kavoru {
namespace {

std::wstring UpperName(std::wstring_view name) {
    std::wstring upper(name);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return upper;
}

std::wstring_view NameOf(std::wstring_view entry) {
    // The shell's "=C:=C:\folder" entries have a name that starts with "=".
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

bool LoadsCodeIntoTheChild(const std::wstring& upperName) {
    static constexpr std::array<std::wstring_view, 7> kNames = {
        L"COR_ENABLE_PROFILING", L"COR_PROFILER",          L"COR_PROFILER_PATH",     L"COR_PROFILER_PATH_32",
        L"COR_PROFILER_PATH_64", L"APPDOMAIN_MANAGER_ASM", L"APPDOMAIN_MANAGER_TYPE"};
    static constexpr std::array<std::wstring_view, 3> kPrefixes = {L"COMPLUS_", L"CORECLR_", L"DOTNET_"};
    if (std::find(kNames.begin(), kNames.end(), upperName) != kNames.end()) return true;
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::wstring_view prefix) { return upperName.rfind(prefix, 0) == 0; });
}

}  // namespace

std::vector<std::wstring> ChildEnvironmentEntries(const std::vector<std::wstring>& current,
                                                  const std::wstring& windowsFolder,
                                                  const std::wstring& programFilesFolder) {
    const std::wstring system32 = windowsFolder + L"\\System32";
    const std::array<std::pair<std::wstring, std::wstring>, 4> systemValues = {{
        {L"SystemRoot", windowsFolder},
        {L"windir", windowsFolder},
        {L"Path", system32 + L";" + windowsFolder + L";" + system32 + L"\\Wbem;" + system32 +
                      L"\\WindowsPowerShell\\v1.0\\"},
        {L"PSModulePath", programFilesFolder + L"\\WindowsPowerShell\\Modules;" + system32 +
                              L"\\WindowsPowerShell\\v1.0\\Modules"},
    }};

    std::vector<std::wstring> entries;
    for (const std::wstring& entry : current) {
        if (entry.empty()) continue;
        const std::wstring upper = UpperName(NameOf(entry));
        const bool replaced = std::any_of(systemValues.begin(), systemValues.end(),
                                          [&](const auto& value) { return UpperName(value.first) == upper; });
        if (!replaced && !LoadsCodeIntoTheChild(upper)) entries.push_back(entry);
    }
    for (const auto& [name, value] : systemValues) entries.push_back(name + L"=" + value);
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& left, const std::wstring& right) {
        return UpperName(NameOf(left)) < UpperName(NameOf(right));
    });
    return entries;
}

std::wstring EnvironmentBlock(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // An empty block still needs its two terminating zeros.
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

std::vector<std::wstring> CurrentEnvironmentEntries() {
    struct EnvironmentStrings {
        wchar_t* strings = ::GetEnvironmentStringsW();
        ~EnvironmentStrings() {
            if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
        }
    } held;
    if (held.strings == nullptr) RaiseWindowsError("Read environment");
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = held.strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

std::wstring ChildEnvironmentBlock() {
    return EnvironmentBlock(ChildEnvironmentEntries(CurrentEnvironmentEntries(), WindowsFolder(), ProgramFilesFolder()));
}

}  // namespace kavoru

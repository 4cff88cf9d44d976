#include "transaction/child_environment.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "core/failure.h"
#include "core/windows_folder.h"

namespace kavoru {
namespace {

std::wstring_view NameOf(std::wstring_view entry) {
    // The shell's "=C:=C:\folder" entries have a name that starts with "=".
    return entry.substr(0, std::min(entry.find(L'=', 1), entry.size()));
}

// Environment names compare without regard to case, by code unit, as Windows compares them.
int CompareNames(std::wstring_view left, std::wstring_view right) {
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE);
}

bool StartsWithName(std::wstring_view name, std::wstring_view prefix) {
    return name.size() >= prefix.size() && CompareNames(name.substr(0, prefix.size()), prefix) == CSTR_EQUAL;
}

bool LoadsCodeIntoTheChild(std::wstring_view name) {
    static constexpr const wchar_t* kNames[] = {L"COR_ENABLE_PROFILING", L"COR_PROFILER",
                                                L"COR_PROFILER_PATH",    L"COR_PROFILER_PATH_32",
                                                L"COR_PROFILER_PATH_64", L"APPDOMAIN_MANAGER_ASM",
                                                L"APPDOMAIN_MANAGER_TYPE"};
    static constexpr const wchar_t* kPrefixes[] = {L"COMPLUS_", L"CORECLR_", L"DOTNET_"};
    for (const wchar_t* known : kNames) {
        if (CompareNames(name, known) == CSTR_EQUAL) return true;
    }
    for (const wchar_t* prefix : kPrefixes) {
        if (StartsWithName(name, prefix)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::wstring> ChildEnvironmentEntries(const std::vector<std::wstring>& current,
                                                  const std::wstring& windowsFolder,
                                                  const std::wstring& privateFolder) {
    const std::wstring system32 = windowsFolder + L"\\System32";
    std::vector<std::wstring> entries = {
        L"SystemRoot=" + windowsFolder,
        L"windir=" + windowsFolder,
        L"Path=" + system32 + L";" + windowsFolder + L";" + system32 + L"\\Wbem;" + system32 +
            L"\\WindowsPowerShell\\v1.0\\",
        L"PSModulePath=" + system32 + L"\\WindowsPowerShell\\v1.0\\Modules",
        L"PSModuleAnalysisCachePath=" + privateFolder + L"\\PowerShellModuleAnalysisCache",
    };
    // Compared with the process's entries even when there is no private folder to name, so that
    // the account's own cache never passes.
    const size_t systemValues = entries.size();
    for (const std::wstring& entry : current) {
        const std::wstring_view name = NameOf(entry);
        const bool replaced = std::any_of(entries.begin(), entries.begin() + systemValues, [&](const std::wstring& own) {
            return CompareNames(NameOf(own), name) == CSTR_EQUAL;
        });
        if (!entry.empty() && !replaced && !LoadsCodeIntoTheChild(name)) entries.push_back(entry);
    }
    if (privateFolder.empty()) entries.erase(entries.begin() + systemValues - 1);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& left, const std::wstring& right) {
        return CompareNames(NameOf(left), NameOf(right)) == CSTR_LESS_THAN;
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

std::wstring ChildEnvironmentBlock(const std::wstring& privateFolder) {
    return EnvironmentBlock(ChildEnvironmentEntries(CurrentEnvironmentEntries(), WindowsFolder(), privateFolder));
}

}  // namespace kavoru

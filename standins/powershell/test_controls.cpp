#include "test_controls.h"

#include <cwchar>
#include <stdexcept>
#include <string_view>

#include "console_output.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "win/unique_handle.h"

namespace standin {
namespace {

std::optional<std::wstring> OptionalVariable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (written >= needed) return std::nullopt;
    value.resize(written);
    return value;
}

std::optional<DWORD> NumberVariable(const wchar_t* name) {
    const auto text = OptionalVariable(name);
    if (!text || text->empty()) return std::nullopt;
    return static_cast<DWORD>(std::wcstoul(text->c_str(), nullptr, 10));
}

std::optional<std::string> TextVariable(const wchar_t* name) {
    const auto text = OptionalVariable(name);
    if (!text) return std::nullopt;
    return kavoru::WideToUtf8(*text);
}

void ReplaceFileWith(const std::wstring& path, std::string_view bytes) {
    // A test names a file it owns; a path the stand-in cannot write is the test's own fault, so it
    // is only reported.
    kavoru::win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        WriteErrorLine("PowerShell stand-in: cannot write " + kavoru::WideToUtf8(path));
    }
}

}  // namespace

void RecordArguments(const std::vector<std::wstring>& arguments) {
    const auto path = OptionalVariable(L"KAVORU_PS_RECORD_ARGS");
    if (!path || path->empty()) return;
    std::string text;
    for (const std::wstring& argument : arguments) text += kavoru::WideToUtf8(argument) + "\n";
    ReplaceFileWith(*path, text);
}

void RecordModulePaths() {
    const auto path = OptionalVariable(L"KAVORU_PS_RECORD_MODULE_PATHS");
    if (!path || path->empty()) return;
    std::string text;
    for (const wchar_t* name : {L"PSModulePath", L"PSModuleAnalysisCachePath"}) {
        const auto value = OptionalVariable(name);
        text += kavoru::WideToUtf8(name) + (value ? "=" + kavoru::WideToUtf8(*value) : std::string(" unset")) + "\n";
    }
    ReplaceFileWith(*path, text);
}

void RecordInputSize(size_t bytes) {
    const auto path = OptionalVariable(L"KAVORU_PS_RECORD_INPUT_SIZE");
    if (!path || path->empty()) return;
    ReplaceFileWith(*path, std::to_string(bytes) + "\n");
}

Misbehaviour ReadMisbehaviour(const std::wstring& action) {
    // A comma-separated list of actions, so one run of the installer can hold several of them.
    const auto onlyActions = OptionalVariable(L"KAVORU_PS_ONLY_ACTION");
    if (onlyActions && !onlyActions->empty() &&
        (L"," + *onlyActions + L",").find(L"," + action + L",") == std::wstring::npos) {
        return {};
    }
    Misbehaviour misbehaviour;
    misbehaviour.silenceMs = NumberVariable(L"KAVORU_PS_SILENCE_MS");
    const auto holdAt = OptionalVariable(L"KAVORU_PS_HOLD_AT");
    if (const auto release = OptionalVariable(L"KAVORU_PS_RELEASE_FILE");
        release && !release->empty() && (!holdAt || holdAt->empty())) {
        misbehaviour.releaseFile = release;
    }
    misbehaviour.grandchildHoldMs = NumberVariable(L"KAVORU_PS_GRANDCHILD_MS");
    misbehaviour.errorText = TextVariable(L"KAVORU_PS_ERROR_TEXT");
    misbehaviour.trailingText = TextVariable(L"KAVORU_PS_TRAILING_TEXT");
    misbehaviour.exitCode = NumberVariable(L"KAVORU_PS_EXIT_CODE");
    return misbehaviour;
}

std::optional<std::wstring> TestProgramDataFolder() {
    const auto folder = OptionalVariable(L"KAVORU_PS_PROGRAM_DATA");
    if (!folder || folder->empty()) return std::nullopt;
    return folder;
}

bool PresetRequirementWaived() {
    const auto waived = OptionalVariable(L"KAVORU_PS_WAIVE_PRESET");
    return waived && *waived == L"1";
}

void HoldAtStep(const char* step) {
    const auto holdAt = OptionalVariable(L"KAVORU_PS_HOLD_AT");
    if (!holdAt || kavoru::WideToUtf8(*holdAt) != step) return;
    if (const auto held = OptionalVariable(L"KAVORU_PS_HELD_FILE"); held && !held->empty()) {
        ReplaceFileWith(*held, std::string("held at ") + step + "\n");
    }
    const auto release = OptionalVariable(L"KAVORU_PS_RELEASE_FILE");
    if (release && !release->empty()) {
        WaitForRelease(*release);
        return;
    }
    ::Sleep(kReleaseLimitMs);
    throw std::runtime_error(std::string("PowerShell stand-in: never released at ") + step);
}

bool CopyShouldFail(const std::string& relativePath) {
    const auto failing = TextVariable(L"KAVORU_PS_FAIL_COPY");
    return failing && *failing == relativePath;
}

void WaitForRelease(const std::wstring& releaseFile) {
    constexpr DWORD kPollMs = 50;
    const ULONGLONG deadline = ::GetTickCount64() + kReleaseLimitMs;
    while (::GetFileAttributesW(releaseFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount64() >= deadline) {
            throw std::runtime_error("PowerShell stand-in: never released by " + kavoru::WideToUtf8(releaseFile));
        }
        ::Sleep(kPollMs);
    }
}

void StartOutputHolder(DWORD holdMs) {
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" " + kOutputHolderSwitch + L" " + std::to_wstring(::GetCurrentProcessId()) + L" " +
        std::to_wstring(holdMs);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                         &started)) {
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
}

int RunOutputHolder(DWORD parentProcessId, DWORD holdMs) {
    kavoru::win::UniqueHandle parent(::OpenProcess(SYNCHRONIZE, FALSE, parentProcessId));
    if (parent) ::WaitForSingleObject(parent.get(), kReleaseLimitMs);
    ::Sleep(holdMs);
    WriteLine("grandchild released output");
    return 0;
}

}  // namespace standin

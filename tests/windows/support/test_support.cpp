#include "support/test_support.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/known_folders.h"
#include "core/wine_platform.h"
#include "fs/directory_walk.h"
#include "fs/filesystem_errors.h"
#include "fs/path_rules.h"
#include "transaction/child_process.h"
#include "win/unique_handle.h"

namespace kavoru::test {
namespace {

std::string ReadAll(HANDLE pipe) {
    std::string data;
    char buffer[8192];
    DWORD read = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
    return data;
}

}  // namespace

std::wstring WindowsPathFromUnix(const std::string& unixPath) {
    std::wstring result(unixPath.begin(), unixPath.end());
    if (!result.empty() && result[0] == L'/') {
        std::replace(result.begin(), result.end(), L'/', L'\\');
        result = L"Z:" + result;
    }
    return result;
}

std::string TestEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::wstring OutDirectory() { return WindowsPathFromUnix(TestEnvironment("KAVORU_OUT_DIR")); }

std::wstring MakeScratchFolder(const std::wstring& label) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring path = std::wstring(temp) + L"kavoru-test-" + label + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                        L"-" + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
    std::filesystem::create_directories(path);
    return path;
}

std::wstring MakeInstallScratchFolder(const std::wstring& label) {
    if (IsWinePlatform()) return MakeScratchFolder(label);
    static std::atomic<int> counter{0};
    std::wstring path = ProgramFilesFolder() + L"\\kavoru-test-" + label + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                        L"-" + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
    std::filesystem::create_directories(path);
    return path;
}

// On extended paths, so fixtures may be as deep as the installer's own trees.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    const std::wstring extended = ToExtendedLengthPath(path);
    CreateDirectories(extended.substr(0, extended.find_last_of(L'\\')));
    win::UniqueHandle file(::CreateFileW(extended.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        throw std::runtime_error("test could not write a file");
    }
}

std::string ReadFileBytes(const std::wstring& path) {
    // Tests read files that a program under test may still hold open for writing (logs).
    win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) throw std::runtime_error("test could not read a file");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        throw std::runtime_error("test could not read a file");
    }
    return bytes;
}

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The current environment with the changes applied, as a CreateProcess block.
std::wstring EnvironmentBlock(const EnvironmentChanges& changes) {
    std::vector<std::wstring> entries;
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : changes) {
        std::erase_if(entries, [&](const std::wstring& entry) {
            return entry.size() > name.size() && entry[name.size()] == L'=' &&
                   ::CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                                          static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        if (value) entries.push_back(name + L"=" + *value);
    }
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    return block + L'\0';
}

ProcessResult RunProcess(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                         const EnvironmentChanges& environment, bool redirect, HANDLE token) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    ::CreatePipe(&outRead, &outWrite, &inherit, 0);
    ::CreatePipe(&errRead, &errWrite, &inherit, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring commandLine = BuildCommandLine(executable, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirect) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
    }
    std::wstring block = EnvironmentBlock(environment);
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    const BOOL started =
        token != nullptr
            ? ::CreateProcessAsUserW(token, executable.c_str(), commandLine.data(), nullptr, nullptr, redirect, flags,
                                     block.data(), nullptr, &startup, &process)
            : ::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, redirect, flags, block.data(),
                               nullptr, &startup, &process);
    const DWORD startError = ::GetLastError();
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    ::CloseHandle(nul);
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        throw std::runtime_error("test could not start a process, error " + std::to_string(startError));
    }
    ProcessResult result;
    std::thread errorReader([&] { result.standardError = ReadAll(errRead); });
    result.standardOutput = ReadAll(outRead);
    errorReader.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = code;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return result;
}

bool MakeDirectoryLink(const std::wstring& target, const std::wstring& link) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
    }
    // Extended forms keep a trailing dot or space of the link's name ("evil.").
    char* unixTarget = unixName(ToExtendedLengthPath(target).c_str());
    char* unixLink = unixName(ToExtendedLengthPath(link).c_str());
    if (unixTarget == nullptr || unixLink == nullptr) return false;
    // The Unix name goes through the prefix's dosdevices link; Wine only reports a link whose
    // target is a plain Unix path as a reparse point, so resolve it first.
    const std::string script = std::string("ln -s \"$(readlink -f \"$0\")\" \"$1\"");
    std::wstring commandLine =
        BuildCommandLine(L"sh", {L"-c", std::wstring(script.begin(), script.end()),
                                 std::wstring(unixTarget, unixTarget + strlen(unixTarget)),
                                 std::wstring(unixLink, unixLink + strlen(unixLink))});
    ::HeapFree(::GetProcessHeap(), 0, unixTarget);
    ::HeapFree(::GetProcessHeap(), 0, unixLink);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\usr\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Wine does not track a Unix child, so its handle tells nothing: wait for the link itself.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const DWORD attributes = ::GetFileAttributesW(ToExtendedLengthPath(link).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
        ::Sleep(10);
    }
    return false;
}

std::wstring CurrentUserSidText() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    win::UniqueHandle tokenOwner(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    win::UniqueLocal<wchar_t*> sid;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid.receive());
    return sid.get();
}

std::wstring MakeLinkFixture(const std::wstring& label) {
    const std::wstring root = MakeScratchFolder(label);
    std::filesystem::create_directories(root + L"\\real\\inside");
    std::filesystem::create_directories(root + L"\\target");
    return MakeDirectoryLink(root + L"\\target", root + L"\\link") ? root : std::wstring();
}

std::vector<std::pair<std::wstring, std::string>> ReadTree(const std::wstring& root) {
    // The installer's own walk: the standard library's loses its way past about 260 characters.
    std::vector<std::pair<std::wstring, std::string>> files;
    const std::wstring extendedRoot = ToExtendedLengthPath(root);
    WalkDirectoryTree(extendedRoot, [&](const DirectoryEntry& entry) {
        if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
        files.emplace_back(entry.path.substr(extendedRoot.size() + 1), ReadFileBytes(entry.path));
    });
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kavoru::test

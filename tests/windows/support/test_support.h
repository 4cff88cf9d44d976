#pragma once
// Helpers for Windows tests that run under Wine: scratch folders, paths the build hands over
// as Unix paths, and running a program with its output captured.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kavoru::test {

// The message of the exception that `action` throws, or "" when it throws none.
template <typename Action>
std::string FailureOf(Action&& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

// "/work/x" -> "Z:\work\x" (Wine maps Z: to the Unix root); other text unchanged.
std::wstring WindowsPathFromUnix(const std::string& unixPath);

// Value of an environment variable set by CTest, or "" when unset.
std::string TestEnvironment(const char* name);

// build/out in Windows form.
std::wstring OutDirectory();

// A new empty folder below the Windows temporary folder, unique per call. Left on disk.
std::wstring MakeScratchFolder(const std::wstring& label);
// The same for a folder to install into: the elevated half installs only where nobody but
// administrators can change any folder on the way, which on Windows the account's own TEMP (in its
// profile) is not; there the folder goes below Program Files. Under Wine, below TEMP.
std::wstring MakeInstallScratchFolder(const std::wstring& label);

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool PathExists(const std::wstring& path);

struct ProcessResult {
    uint32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

// Environment changes for a child: name -> value, or name -> nullopt to remove the variable.
using EnvironmentChanges = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;

// Runs `executable` with `arguments` (each quoted), standard output and error on separate pipes,
// standard input from NUL; waits without limit. With `redirect` false the child gets no standard
// handles at all, like a GUI program started from the desktop. With a `token` the child runs as
// that token (for example the limited half of an administrator's token).
ProcessResult RunProcess(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                         const EnvironmentChanges& environment = {}, bool redirect = true, HANDLE token = nullptr);

// Makes `link` a symbolic link to the folder `target`, which the platform reports as a reparse
// point. Under Wine, CreateSymbolicLinkW creates nothing, so a Unix link is made with ln (Wine
// starts Unix programs); on Windows the platform call is used. Returns false on failure.
bool MakeDirectoryLink(const std::wstring& target, const std::wstring& link);

// The SID of this process's user in text form ("S-1-5-21-..."), as access-list texts name it.
std::wstring CurrentUserSidText();

// A scratch folder holding "real\inside", "target" and "link" (a link to "target"). Returns ""
// if the link could not be made.
std::wstring MakeLinkFixture(const std::wstring& label);

// Every regular file below `root`, relative path -> content.
std::vector<std::pair<std::wstring, std::string>> ReadTree(const std::wstring& root);

}  // namespace kavoru::test

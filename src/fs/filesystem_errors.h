#pragma once
// File-system failures read `operation: message: "path"`, the form callers and users already
// know from the standard library. We raise it ourselves: the installer does its file-system
// work with Win32 calls on extended-length paths (see docs/file-system-functions.md).
#include <windows.h>

#include <string>

namespace kavoru {

// The system's own message for a Windows error code, without the trailing line break: in US
// English where the system has it, else in the system's own language (a Windows without English
// resources still names the fault), else "Windows error N".
std::string SystemErrorMessage(DWORD code);

// The same with the message table given: `lookUp` answers the text for a code in a language
// (0: the languages the system itself falls back through), or "" when it has none.
using SystemMessageLookUp = std::wstring (*)(DWORD code, LANGID language);
std::string SystemErrorMessage(DWORD code, SystemMessageLookUp lookUp);

// operation + ": " + the system's message for `code` + ": " + the path in double quotes.
[[noreturn]] void ThrowFilesystemError(const char* operation, DWORD code, const std::wstring& path);

// Creates `directory` and every missing folder above it on an extended-length path
// ("\\?\C:\..."). Failure: `create_directories: <message>: "<directory>"`.
void CreateDirectories(const std::wstring& extendedDirectory);

}  // namespace kavoru

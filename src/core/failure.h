#pragma once
// One way to report a failure: a std::runtime_error carrying one line of English text.
#include <windows.h>

#include <string>
#include <string_view>

namespace kavoru {

// context + " (Windows error " + unsigned decimal code + ")"
std::string FormatWindowsError(const char* context, DWORD code);

// Reads the calling thread's last error first, then throws. Never returns.
[[noreturn]] void RaiseWindowsError(const char* context);

// For calls that return their error code instead of setting the last error, or where clean-up
// stood between the failing call and the report: stores the code as the last error, then raises.
[[noreturn]] void RaiseWindowsErrorCode(DWORD code, const char* context);

// "Kavoru installer failed: " + message + "\n", always one line: control characters of the message
// (a file name may carry a line feed) are written as escapes, \n \r \t or \xHH, and the line
// breaks U+0085, U+2028 and U+2029 as \u0085, \u2028, \u2029. Everything else passes unchanged.
std::string FailureLine(std::string_view message);

// Throws std::runtime_error(message). Kept as a function so call sites read as rules.
[[noreturn]] void Fail(const char* message);

}  // namespace kavoru

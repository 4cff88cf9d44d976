#pragma once
#include <string>

namespace kavoru {

// Reads a variable the installer cannot do without (TEMP, ProgramFiles).
// Missing: "Missing required Windows environment variable"; unreadable or empty on the second
// read: Windows error "Read environment".
std::wstring ReadEnvironmentVariable(const wchar_t* name);

}  // namespace kavoru

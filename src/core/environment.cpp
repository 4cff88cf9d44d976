#include "core/environment.h"

#include <windows.h>

#include "core/failure.h"

namespace kavoru {

std::wstring ReadEnvironmentVariable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) Fail("Missing required Windows environment variable");
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), needed);
    // An existing but empty variable also lands here: 0 characters written.
    if (written == 0 || written >= needed) RaiseWindowsError("Read environment");
    value.resize(written);
    return value;
}

}  // namespace kavoru

/*
 * Detects Wine by looking up wine_get_version in the loaded ntdll, without calling it.
 */
#include "core/wine_platform.h"

#include <windows.h>

namespace kavoru {

bool IsWinePlatform() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kavoru

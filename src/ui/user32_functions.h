#pragma once
// The user32 functions that older systems (and Wine) may lack, looked up by name once. A null
// pointer means "use the fallback" at the call site.
#include <windows.h>

namespace kavoru {

struct OptionalUser32 {
    BOOL(WINAPI* setProcessDpiAwarenessContext)(DPI_AWARENESS_CONTEXT) = nullptr;
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

const OptionalUser32& User32();

}  // namespace kavoru

#pragma once
#include <windows.h>

namespace kavoru::driver {

// The colour shown on screen at client point (x, y) of `window`, read from the screen DC: what a
// person sees, so the window must be visible and not covered. Throws outside the screen.
COLORREF ReadScreenPixel(HWND window, int x, int y);

}  // namespace kavoru::driver

/*
 * Reads a pixel by converting a client point to screen coordinates and sampling the screen's
 * device context, which a small owner class releases even when an exception is thrown.
 */
#include "window-driver/screen_pixel.h"

#include <stdexcept>

namespace kavoru::driver {
namespace {

class ScreenDc {
public:
    ScreenDc() : dc_(::GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

}  // namespace

COLORREF ReadScreenPixel(HWND window, int x, int y) {
    POINT point{x, y};
    if (!::ClientToScreen(window, &point)) throw std::runtime_error("the window is gone");
    ScreenDc screen;
    if (screen.get() == nullptr) throw std::runtime_error("no screen DC");
    const COLORREF colour = ::GetPixel(screen.get(), point.x, point.y);
    // GetPixel reports failure through this special value, so it must be filtered out before the
    // result passes as a colour.
    if (colour == CLR_INVALID) throw std::runtime_error("the point is outside the screen");
    return colour;
}

}  // namespace kavoru::driver

#pragma once
// A picture of a window's client area as the screen shows it, kept as pixels to look into and
// written as a PNG that anyone can open.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavoru::test {

struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // rows top to bottom

    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    bool operator==(const WindowPicture& other) const = default;
};

// The client area of `window` and its children, after they have painted.
WindowPicture PictureOfClientArea(HWND window);

// Writes `picture` as an 8-bit RGB PNG (stored, not compressed: the point is that it opens).
// Returns false when the file cannot be written.
bool WritePng(const WindowPicture& picture, const std::wstring& path);

}  // namespace kavoru::test

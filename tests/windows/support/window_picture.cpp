/*
 * Paints a window at once, copies its client area into memory and encodes such a copy as a PNG
 * byte by byte. PictureOfClientArea turns the bitmap's 32-bit values into COLORREF rows. WritePng
 * turns those rows into RGB bytes, wraps them in a zlib stream and places that between the header
 * and end chunks. The whole file is built in a string and written in one call.
 */
#include "support/window_picture.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace kavoru::test {
namespace {

// Table-driven CRC-32 as PNG chunks need it. The first call builds the table and later calls share
// it; empty input gives 0.
uint32_t Crc32(const std::string& bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
    AppendBigEndian(png, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    AppendBigEndian(png, Crc32(typed));
}

// A zlib stream of stored deflate blocks (at most 65,535 bytes each).
std::string StoredZlib(const std::string& raw) {
    std::string out = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    size_t offset = 0;
    // The body runs at least once, so empty input still yields the final block that the stream
    // needs.
    do {
        const size_t length = std::min<size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        // Each block starts with a last-block flag, then the length and its complement, low byte
        // first. 70,000 bytes make blocks of 65,535 and 4,465; the second header is 01 71 11 8E
        // EE.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>((~length >> 8) & 0xFF));
        out.append(raw, offset, length);
        offset += length;
    } while (offset < raw.size());
    AppendBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

WindowPicture PictureOfClientArea(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(window, &client);
    WindowPicture picture;
    picture.width = client.right;
    picture.height = client.bottom;
    HDC windowDc = ::GetDC(window);
    HDC memoryDc = ::CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memoryDc, bitmap);
    ::BitBlt(memoryDc, 0, 0, picture.width, picture.height, windowDc, 0, 0, SRCCOPY);
    ::GdiFlush();
    // GDI may batch the copy, so the flush has to come before this read. Rows of 32-bit pixels
    // need no padding and can be walked as one array.
    const auto* pixels = static_cast<const uint32_t*>(bits);
    picture.pixels.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (size_t i = 0; i < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height); ++i) {
        const uint32_t bgrx = pixels[i];
        // Red and blue change places: 0x00FF8000 in the bitmap becomes RGB(255, 128, 0), which
        // COLORREF stores as 0x000080FF.
        picture.pixels.push_back(RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF));
    }
    ::SelectObject(memoryDc, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memoryDc);
    ::ReleaseDC(window, windowDc);
    return picture;
}

bool WritePng(const WindowPicture& picture, const std::wstring& path) {
    std::string header;
    AppendBigEndian(header, static_cast<uint32_t>(picture.width));
    AppendBigEndian(header, static_cast<uint32_t>(picture.height));
    // The explicit length keeps the zero bytes, which would otherwise end the text after two.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string rows;
    rows.reserve(static_cast<size_t>(picture.height) * (1 + 3 * static_cast<size_t>(picture.width)));
    for (int y = 0; y < picture.height; ++y) {
        rows.push_back('\0');  // filter: none
        for (int x = 0; x < picture.width; ++x) {
            const COLORREF colour = picture.At(x, y);
            rows.push_back(static_cast<char>(GetRValue(colour)));
            rows.push_back(static_cast<char>(GetGValue(colour)));
            rows.push_back(static_cast<char>(GetBValue(colour)));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", StoredZlib(rows));
    AppendChunk(png, "IEND", "");
    std::ofstream file(path.c_str(), std::ios::binary);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    // A failed open leaves the stream in a failed state, so this check covers opening, writing and
    // flushing.
    return static_cast<bool>(file.flush());
}

}  // namespace kavoru::test

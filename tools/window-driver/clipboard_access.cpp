#include "window-driver/clipboard_access.h"

#include <cstring>
#include <stdexcept>

namespace kavoru::driver {
namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenRetryMs = 50;

// Another program may hold the clipboard for a moment (the installer while copying): retry
// briefly before calling it busy.
void OpenOrFail() {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (::OpenClipboard(nullptr)) return;
        ::Sleep(kOpenRetryMs);
    }
    throw std::runtime_error("the clipboard is busy");
}

class OpenClipboardScope {
public:
    OpenClipboardScope() { OpenOrFail(); }
    ~OpenClipboardScope() { ::CloseClipboard(); }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
};

}  // namespace

ClipboardHold::ClipboardHold() { OpenOrFail(); }

ClipboardHold::~ClipboardHold() { ::CloseClipboard(); }

std::optional<std::wstring> ReadClipboardText() {
    OpenClipboardScope open;
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
    if (text == nullptr) return std::nullopt;
    std::wstring copy(text, ::wcsnlen(text, ::GlobalSize(data) / sizeof(wchar_t)));
    ::GlobalUnlock(data);
    return copy;
}

void WriteClipboardText(const std::wstring& text) {
    OpenClipboardScope open;
    if (!::EmptyClipboard()) throw std::runtime_error("cannot empty the clipboard");
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) throw std::runtime_error("out of memory");
    std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
    ::GlobalUnlock(memory);
    // Once SetClipboardData succeeds the system owns the memory.
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        ::GlobalFree(memory);
        throw std::runtime_error("cannot set the clipboard text");
    }
}

}  // namespace kavoru::driver

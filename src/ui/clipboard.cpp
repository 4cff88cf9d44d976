#include "ui/clipboard.h"

#include <cstring>

namespace kavoru {
namespace {

// Owns movable global memory until the clipboard takes it.
class GlobalMemory {
public:
    explicit GlobalMemory(SIZE_T bytes) : memory_(::GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~GlobalMemory() {
        if (memory_ != nullptr) ::GlobalFree(memory_);
    }
    GlobalMemory(const GlobalMemory&) = delete;
    GlobalMemory& operator=(const GlobalMemory&) = delete;
    HGLOBAL get() const { return memory_; }
    void release() { memory_ = nullptr; }

private:
    HGLOBAL memory_;
};

bool HandOver(const std::wstring& text) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    GlobalMemory memory(bytes);
    if (memory.get() == nullptr) return false;
    void* target = ::GlobalLock(memory.get());
    if (target == nullptr) return false;
    std::memcpy(target, text.c_str(), bytes);
    ::GlobalUnlock(memory.get());
    if (!::EmptyClipboard()) return false;
    if (::SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return false;
    memory.release();  // the clipboard owns it now
    return true;
}

}  // namespace

ClipboardCopy CopyTextToClipboard(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) return ClipboardCopy::Busy;
    const bool copied = HandOver(text);
    ::CloseClipboard();
    return copied ? ClipboardCopy::Copied : ClipboardCopy::Failed;
}

}  // namespace kavoru

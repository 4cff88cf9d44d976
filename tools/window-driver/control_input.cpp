#include "window-driver/control_input.h"

#include <stdexcept>

#include "win/unique_handle.h"
#include "window-driver/window_lookup.h"

namespace kavoru::driver {
namespace {

LRESULT SendOrFail(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* what) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) {
        throw std::runtime_error(std::string(what) + " was not answered (error " + std::to_string(::GetLastError()) + ")");
    }
    return static_cast<LRESULT>(result);
}

void PostOrFail(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!::PostMessageW(window, message, wParam, lParam)) {
        throw std::runtime_error("post failed (error " + std::to_string(::GetLastError()) + ")");
    }
}

void NotifyParent(HWND control, WORD code) {
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(control)), code);
    SendOrFail(::GetParent(control), WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control), "WM_COMMAND");
}

// Memory in another process, released with it.
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, SIZE_T size)
        : process_(process), address_(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~RemoteMemory() {
        if (address_ != nullptr) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    void* get() const { return address_; }

private:
    HANDLE process_;
    void* address_;
};

// The same address in this process, for a system that copies the rectangle from the sender
// instead (Windows does not marshal WM_DPICHANGED; a system that does reads it here).
class LocalMirror {
public:
    LocalMirror(void* address, const RECT& rect)
        : address_(::VirtualAlloc(address, sizeof(RECT), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
        if (address_ == address) *static_cast<RECT*>(address_) = rect;
    }
    ~LocalMirror() {
        if (address_ != nullptr) ::VirtualFree(address_, 0, MEM_RELEASE);
    }
    LocalMirror(const LocalMirror&) = delete;
    LocalMirror& operator=(const LocalMirror&) = delete;

private:
    void* address_;
};

}  // namespace

void Click(HWND button) { SendOrFail(button, BM_CLICK, 0, 0, "BM_CLICK"); }

void PostClick(HWND button) { PostOrFail(button, BM_CLICK, 0, 0); }

void PostCommand(HWND control, WORD notificationCode) {
    PostOrFail(::GetParent(control), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(control)), notificationCode),
               reinterpret_cast<LPARAM>(control));
}

void TypeText(HWND edit, const std::wstring& text) {
    // WM_SETTEXT is marshalled by the system: the string is copied into the receiver.
    if (!SendOrFail(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), "WM_SETTEXT")) {
        throw std::runtime_error("the control refused the text");
    }
    if (::GetWindowLongPtrW(edit, GWL_STYLE) & ES_MULTILINE) NotifyParent(edit, EN_CHANGE);
}

void SelectComboIndex(HWND combo, int index) {
    if (SendOrFail(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, "CB_SETCURSEL") != index) {
        throw std::runtime_error("no combo entry " + std::to_string(index));
    }
    NotifyParent(combo, CBN_SELCHANGE);
}

void SelectComboText(HWND combo, const std::wstring& text) {
    const LRESULT index = SendOrFail(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text.c_str()), "CB_FINDSTRINGEXACT");
    if (index == CB_ERR) throw std::runtime_error("no combo entry with that text");
    SelectComboIndex(combo, static_cast<int>(index));
}

LRESULT SendPlain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendOrFail(window, message, wParam, lParam, "the message");
}

LRESULT SendDpiChanged(HWND window, UINT dpi, const RECT& suggested) {
    win::UniqueHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, WindowProcessId(window)));
    if (!process) throw std::runtime_error("cannot open the window's process (error " + std::to_string(::GetLastError()) + ")");
    RemoteMemory remote(process.get(), sizeof(RECT));
    SIZE_T written = 0;
    if (remote.get() == nullptr || !::WriteProcessMemory(process.get(), remote.get(), &suggested, sizeof suggested, &written)) {
        throw std::runtime_error("cannot write the rectangle into the window's process");
    }
    LocalMirror mirror(remote.get(), suggested);
    return SendOrFail(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote.get()), "WM_DPICHANGED");
}

}  // namespace kavoru::driver

#include "ui/keyboard_and_wheel.h"

#include <string>

#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"

namespace kavoru {
namespace {

std::wstring ClassName(HWND window) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    return name;
}

LONG_PTR Style(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

bool IsOwnerDrawnButton(HWND window) {
    return ClassName(window) == L"Button" && (Style(window) & BS_TYPEMASK) == BS_OWNERDRAW;
}

bool IsSingleLineField(HWND window) { return ClassName(window) == L"Edit" && (Style(window) & ES_MULTILINE) == 0; }

// A form control that would keep the wheel to itself: a closed list, or a single-line field.
// The log scrolls its own text, and an open list's drop-down is a window of its own.
bool KeepsTheWheelFromTheForm(HWND target) {
    const HWND content = Controls().contentWindow;
    if (content == nullptr || target == nullptr || !::IsChild(content, target)) return false;
    if (ClassName(target) == L"ComboBox") return ::SendMessageW(target, CB_GETDROPPEDSTATE, 0, 0) == FALSE;
    return IsSingleLineField(target);
}

void Press(HWND button) {
    if (!::IsWindowVisible(button) || !::IsWindowEnabled(button)) return;
    ::SendMessageW(Controls().mainWindow, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
}

}  // namespace

bool PreTranslateWindowMessage(MSG& message) {
    const HWND main = Controls().mainWindow;
    if (main == nullptr) return false;
    if (message.message == WM_MOUSEWHEEL && KeepsTheWheelFromTheForm(message.hwnd)) {
        ::SendMessageW(Controls().contentWindow, WM_MOUSEWHEEL, message.wParam, message.lParam);
        return true;
    }
    // Tab and arrow keys across both windows' controls: the content window is a control parent.
    return ::IsDialogMessageW(main, &message) != FALSE;
}

void OnReturnKey() {
    const HWND focus = ::GetFocus();
    if (focus == nullptr || !::IsChild(Controls().mainWindow, focus)) return;
    if (IsOwnerDrawnButton(focus)) {
        Press(focus);
    } else if (IsConfigFormShown() && IsSingleLineField(focus) && ::IsChild(Controls().contentWindow, focus)) {
        Press(Controls().primaryButton);
    }
}

void OnEscapeKey() { Press(Controls().cancelButton); }

}  // namespace kavoru

#pragma once
// Acting on another process's controls the way a person's input would reach them.
#include <windows.h>

#include <string>

namespace kavoru::driver {

// BM_CLICK, sent: returns once the button's handler has returned. A handler that opens a modal
// box does not return until the box is answered: use PostClick for such buttons.
void Click(HWND button);

// BM_CLICK, posted: returns at once.
void PostClick(HWND button);

// WM_COMMAND (id, notification code) from `control`, posted to its parent.
void PostCommand(HWND control, WORD notificationCode);

// WM_SETTEXT, then EN_CHANGE to the parent where a real edit control would not raise it itself
// (multi-line edits do not notify for WM_SETTEXT; single-line edits do).
void TypeText(HWND edit, const std::wstring& text);

// CB_SETCURSEL, then CBN_SELCHANGE to the parent, which a selection by the user raises and
// CB_SETCURSEL does not.
void SelectComboIndex(HWND combo, int index);
void SelectComboText(HWND combo, const std::wstring& text);

// A sent message with plain values; returns the result. Throws when the window does not answer.
LRESULT SendPlain(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_DPICHANGED with the suggested window rectangle, which the receiver reads through lParam in
// its own address space: the rectangle is written there first.
LRESULT SendDpiChanged(HWND window, UINT dpi, const RECT& suggested);

}  // namespace kavoru::driver

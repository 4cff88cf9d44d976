#pragma once
// The main window procedure: commands, the workers' messages, colours, the busy timer,
// DPI changes and the end of the window.
#include <windows.h>

#include <string>

namespace kavoru {

inline constexpr UINT_PTR kBusyTimerId = 10;
inline constexpr UINT kBusyTimerPeriodMs = 50;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// While idle: primary button, status line and location path follow the current facts.
void RefreshIdleTexts();

// Asks for a repaint of the busy bar's band of the content window (it is painted while busy).
void InvalidateBusyBand();

// Leaving the busy state: the keyboard focus goes to what the state offers first, the form's first
// field when the form shows, else the primary button, so that Return works without a Tab first.
void FocusOfferedControl();

// The text of `directoryEdit` (read with a buffer of 32,768 characters).
std::wstring ReadDirectoryEdit();

// The message box every part of the window uses (through the seam tests replace).
int ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);

}  // namespace kavoru

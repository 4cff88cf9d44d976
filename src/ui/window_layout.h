#pragma once
// Layout and collapsible sections: applies the arithmetic of layout_rules.h to the
// controls, keeps the scroll range, and runs the content window.
#include <windows.h>

#include "ui/layout_rules.h"

namespace kavoru {

// Lays out everything for the current state; nothing before the content window exists.
void LayoutWindow();
// Places the configuration form for the logical width W (DIP).
void LayoutForm(int width);
// MoveWindow in DIP on the content window, less the scroll offset.
void PlaceControl(HWND control, const DipRect& rect);
// Scrolls a visible child of the content window into view with an 8 DIP margin.
void BringIntoView(HWND control);

LRESULT CALLBACK ContentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kavoru

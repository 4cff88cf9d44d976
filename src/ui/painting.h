#pragma once
// Owner-drawn controls and painting: the footer, the content background with icon,
// information card and busy bar, the flat buttons, and the hover subclass.
#include <windows.h>
#include <commctrl.h>

#include <optional>

#include "ui/palette.h"

namespace kavoru {

enum class ButtonKind { Primary, Link, Plain };

// The colours of one owner-drawn button, decided without a window.
struct ButtonLook {
    COLORREF background = 0;          // fills the item rectangle
    std::optional<COLORREF> fill;     // the rounded shape, if one is drawn
    std::optional<COLORREF> border;
    COLORREF text = 0;
};

struct ButtonState {
    ButtonKind kind = ButtonKind::Plain;
    COLORREF background = RGB(255, 255, 255);
    bool hovered = false;
    bool pressed = false;
    bool disabled = false;
};

ButtonLook ComputeButtonLook(const ButtonState& state, const Palette& palette = OwnPalette());

// Draws RoundRect with a solid brush and 1-pixel pen, corner radius in DIP.
void FillRoundRect(HDC dc, const RECT& rect, COLORREF fill, COLORREF border, int radiusDip);

void PaintFooter(HWND mainWindow);
void PaintContent(HWND contentWindow);
// WM_DRAWITEM for the seven owner-drawn buttons.
void DrawOwnerButton(const DRAWITEMSTRUCT& item);

LRESULT CALLBACK HoverSubclassProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR data);

}  // namespace kavoru

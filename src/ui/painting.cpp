#include "ui/painting.h"

#include <initializer_list>
#include <string>

#include "core/system_libraries.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/layout_rules.h"
#include "ui/palette.h"
#include "ui/window_layout.h"

namespace kavoru {
namespace {

// Only the presence of this property counts. The value stored is 1 because GetPropW reports a
// missing property as null.
constexpr wchar_t kHoverProperty[] = L"KavoruHover";

// Owns the brush or pen it made and puts the previous object back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(::SelectObject(dc, object)) {}
    // The order matters: a GDI object must be out of the device context before it is deleted. As
    // the object is deleted here, shared ones such as the fonts in WindowControls or a stock brush
    // must be selected by hand instead.
    ~SelectedObject() {
        ::SelectObject(dc_, previous_);
        ::DeleteObject(object_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ previous_;
};

// Keeps BeginPaint and EndPaint paired, also on the early return in PaintContent.
class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
    ~PaintScope() { ::EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_ = nullptr;
};

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

// A y in DIP on the scrolled content, in client pixels.
int ContentY(int dip) { return Scale(dip) - UiState().scrollOffset; }

// A control not named here, `cancelButton` among them, is drawn as Plain, with a border even at
// rest.
ButtonKind KindOf(HWND control) {
    const WindowControls& c = Controls();
    if (control == c.primaryButton) return ButtonKind::Primary;
    if (control == c.optionsToggle || control == c.logToggle || control == c.changeButton ||
        control == c.copyLogButton) {
        return ButtonKind::Link;
    }
    return ButtonKind::Plain;
}

// The surface behind a button. It shows in the corners outside the rounded shape, so a wrong
// colour here would appear as a square around the button.
COLORREF BackgroundOf(HWND control) {
    const WindowControls& c = Controls();
    const Palette& palette = CurrentPalette();
    if (control == c.cancelButton) return palette.footer;
    if (control == c.primaryButton && IsConfigFormShown()) return palette.footer;  // it sits in the footer
    if (control == c.changeButton) return palette.card;                          // it sits on the card
    return palette.page;
}

}  // namespace

// For a primary button disabled wins over pressed, and pressed over hovered. For the other kinds
// disabled decides only the text colour, while the fill still follows pressed and hovered.
ButtonLook ComputeButtonLook(const ButtonState& state, const Palette& palette) {
    ButtonLook look;
    look.background = state.background;
    if (state.kind == ButtonKind::Primary) {
        COLORREF colour = palette.accent;
        if (state.disabled) {
            colour = palette.accentDisabled;
        } else if (state.pressed) {
            colour = palette.accentPressed;
        } else if (state.hovered) {
            colour = palette.accentHovered;
        }
        look.fill = colour;
        look.border = colour;
        look.text = palette.accentText;
        return look;
    }
    COLORREF fill = state.background;
    if (state.pressed) {
        fill = palette.buttonPressed;
    } else if (state.hovered) {
        fill = palette.buttonHovered;
    }
    // A Plain button at rest is filled with its own background, so only the border stands out. A
    // Link at rest leaves `fill` and `border` empty and shows as bare text.
    if (state.kind == ButtonKind::Plain) {
        look.fill = fill;
        look.border = palette.buttonBorder;
    } else if (state.hovered || state.pressed) {
        look.fill = fill;
        look.border = fill;
    }
    if (state.disabled) {
        look.text = palette.disabledText;
    } else if (state.hovered || state.pressed) {
        // On the hover fill; in a high-contrast theme that is the highlight colour.
        look.text = palette.buttonHovered == palette.accent ? palette.accentText
                    : state.kind == ButtonKind::Link        ? palette.accent
                                                            : palette.text;
    } else {
        look.text = state.kind == ButtonKind::Link ? palette.accent : palette.text;
    }
    return look;
}

void FillRoundRect(HDC dc, const RECT& rect, COLORREF fill, COLORREF border, int radiusDip) {
    SelectedObject brush(dc, ::CreateSolidBrush(fill));
    SelectedObject pen(dc, ::CreatePen(PS_SOLID, 1, border));
    // RoundRect takes the full width and height of the corner ellipse, hence twice the radius: a
    // `radiusDip` of 8 gives Scale(16).
    const int corner = Scale(2 * radiusDip);
    ::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
}

void PaintFooter(HWND mainWindow) {
    const WindowControls& c = Controls();
    PaintScope paint(mainWindow);
    HDC dc = paint.dc();
    RECT client{};
    ::GetClientRect(mainWindow, &client);
    const Palette& palette = CurrentPalette();
    FillSolid(dc, client, palette.page);
    const bool formShown = IsConfigFormShown();
    const int top = client.bottom - Scale(FooterHeightDip(formShown));
    RECT band{0, top, client.right, client.bottom};
    ::FillRect(dc, &band, c.footerBrush);
    {
        SelectedObject pen(dc, ::CreatePen(PS_SOLID, 1, palette.line));
        ::MoveToEx(dc, 0, top, nullptr);
        ::LineTo(dc, client.right, top);
    }
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, palette.footerText);
    HGDIOBJ previousFont = ::SelectObject(dc, c.bodyFont);
    // A long signer's name is cut with "…" where the note would reach the version or a button.
    const std::wstring note = BuildNoteText(UiState().verifiedSigner);
    constexpr UINT kNoteFormat = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (formShown) {
        ::SelectObject(dc, c.smallFont);
        RECT version{Scale(28), top + Scale(8), client.right - Scale(170), top + Scale(30)};
        ::DrawTextW(dc, kVersionText, -1, &version, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SIZE versionSize{};
        ::GetTextExtentPoint32W(dc, kVersionText, static_cast<int>(wcslen(kVersionText)), &versionSize);
        ::SetTextColor(dc, palette.footerSecondaryText);
        RECT noteRect{Scale(28) + versionSize.cx + Scale(24), top + Scale(8), client.right - Scale(28), top + Scale(30)};
        ::DrawTextW(dc, note.c_str(), -1, &noteRect, kNoteFormat | DT_RIGHT);
    } else {
        ::TextOutW(dc, Scale(28), top + Scale(14), kVersionText, static_cast<int>(wcslen(kVersionText)));
        ::SelectObject(dc, c.smallFont);
        ::SetTextColor(dc, palette.footerSecondaryText);
        const PixelRect cancel = FooterCancelButton(client.right, top, c.dpi, false);
        RECT noteRect{Scale(28), top + Scale(40), cancel.x - Scale(16), client.bottom};
        ::DrawTextW(dc, note.c_str(), -1, &noteRect, kNoteFormat);
    }
    ::SelectObject(dc, previousFont);
}

void PaintContent(HWND contentWindow) {
    const WindowControls& c = Controls();
    const InstallerUiState& state = UiState();
    PaintScope paint(contentWindow);
    HDC dc = paint.dc();
    RECT client{};
    ::GetClientRect(contentWindow, &client);
    const Palette& palette = CurrentPalette();
    FillSolid(dc, client, palette.page);
    // With the form shown only the page colour is needed: icon, card, divider and busy bar belong
    // to the layout without it.
    if (IsConfigFormShown()) return;

    const int cx = client.right / 2;
    HICON icon = c.appIcon;
    // System icons loaded with a null instance are shared and must not be destroyed, so no cleanup
    // follows.
    if (state.finished) icon = ::LoadIconW(nullptr, state.succeeded ? IDI_INFORMATION : IDI_ERROR);
    if (icon != nullptr) {
        ::DrawIconEx(dc, cx - Scale(36), ContentY(24), icon, Scale(72), Scale(72), 0, nullptr, DI_NORMAL);
    }
    // At a scale of 1 the card is 62 pixels high; with a scroll offset of 100 it spans y 140 to
    // 202.
    const RECT card{Scale(36), ContentY(240), client.right - Scale(36), ContentY(302)};
    FillRoundRect(dc, card, palette.card, palette.cardBorder, 8);
    if (c.folderIcon != nullptr) {
        ::DrawIconEx(dc, Scale(52), ContentY(255), c.folderIcon, Scale(30), Scale(30), 0, nullptr, DI_NORMAL);
    }
    {
        SelectedObject pen(dc, ::CreatePen(PS_SOLID, 1, palette.divider));
        ::MoveToEx(dc, cx - Scale(3), ContentY(380), nullptr);
        ::LineTo(dc, cx - Scale(3), ContentY(396));
    }
    if (state.busy.load()) {
        const RECT track{cx - Scale(80), ContentY(184), cx + Scale(80), ContentY(187)};
        FillRoundRect(dc, track, palette.track, palette.track, 1);
        // At a scale of 1 the track is 160 wide and the segment 40, so the segment stays inside
        // the track for offsets from 0 to 120.
        const int offset = BusySegmentOffset(state.animationFrame, track.right - track.left, c.dpi);
        const RECT segment{track.left + offset, track.top, track.left + offset + Scale(40), track.bottom};
        FillRoundRect(dc, segment, palette.accent, palette.accent, 1);
    }
}

void DrawOwnerButton(const DRAWITEMSTRUCT& item) {
    const WindowControls& c = Controls();
    HDC dc = item.hDC;
    ButtonState state;
    state.kind = KindOf(item.hwndItem);
    state.background = BackgroundOf(item.hwndItem);
    state.hovered = ::GetPropW(item.hwndItem, kHoverProperty) != nullptr;
    state.pressed = (item.itemState & ODS_SELECTED) != 0;
    state.disabled = (item.itemState & ODS_DISABLED) != 0;
    const ButtonLook look = ComputeButtonLook(state, CurrentPalette());

    FillSolid(dc, item.rcItem, look.background);
    // Only `fill` is tested although `border` is read too: this relies on ComputeButtonLook
    // setting both or neither.
    if (look.fill) FillRoundRect(dc, item.rcItem, *look.fill, *look.border, 8);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, look.text);
    HGDIOBJ previousFont = ::SelectObject(dc, state.kind == ButtonKind::Primary ? c.sectionFont : c.bodyFont);
    // Room for 127 characters and the terminator; GetWindowTextW cuts a longer caption to fit.
    wchar_t text[128] = {};
    ::GetWindowTextW(item.hwndItem, text, 128);
    RECT textRect = item.rcItem;
    ::DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // ODS_NOFOCUSRECT: the system hides focus cues until the user reaches for the keyboard.
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        // A ring a keyboard user sees at a glance (a dotted focus rectangle all but vanishes on
        // the blue button): inside the primary button in its text colour, else in the accent.
        RECT ring = item.rcItem;
        ::InflateRect(&ring, -Scale(3), -Scale(3));
        // The pen straddles the outline. At a scale of 1 it reaches 1 pixel outwards, less than
        // the inset of 3, so the ring stays within the button.
        SelectedObject pen(dc, ::CreatePen(PS_SOLID, Scale(2), state.kind == ButtonKind::Primary ? look.text
                                                                                           : CurrentPalette().accent));
        // RoundRect also fills its inside with the selected brush, which would cover the caption
        // just drawn; the null brush keeps the ring hollow.
        const HGDIOBJ previousBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        const int corner = Scale(12);
        ::RoundRect(dc, ring.left, ring.top, ring.right, ring.bottom, corner, corner);
        ::SelectObject(dc, previousBrush);
    }
    ::SelectObject(dc, previousFont);
}

// Records hover and repaints on hover and focus changes, but consumes nothing: every message goes
// on to defSubclassProc.
LRESULT CALLBACK HoverSubclassProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR) {
    switch (message) {
        case WM_MOUSEMOVE:
            // Only the first move after entering does any work; until WM_MOUSELEAVE removes the
            // property, further moves cause no repaint.
            if (::GetPropW(control, kHoverProperty) == nullptr) {
                ::SetPropW(control, kHoverProperty, reinterpret_cast<HANDLE>(1));
                // Windows sends WM_MOUSELEAVE only on request, and one delivery ends the request,
                // so it is made anew on each entry. Without it the button would stay in its hover
                // colours.
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, control, 0};
                ::TrackMouseEvent(&track);
                ::InvalidateRect(control, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            ::RemovePropW(control, kHoverProperty);
            ::InvalidateRect(control, nullptr, FALSE);
            break;
        case WM_SETFOCUS:
            // The procedure is called by system code, through which no exception may pass.
            try {
                BringIntoView(control);
            } catch (...) {
                // Scrolling to the field is a courtesy; focus goes on regardless.
            }
            ::InvalidateRect(control, nullptr, FALSE);
            break;
        case WM_KILLFOCUS:
            ::InvalidateRect(control, nullptr, FALSE);
            break;
        // The last message a window receives, so the property and the subclass are taken off here.
        // The message still goes down the chain below.
        case WM_NCDESTROY:
            ::RemovePropW(control, kHoverProperty);
            CommonControls().removeWindowSubclass(control, HoverSubclassProc, id);
            break;
        default:
            break;
    }
    return CommonControls().defSubclassProc(control, message, wParam, lParam);
}

}  // namespace kavoru

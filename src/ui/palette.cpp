/*
 * Keeps the one palette in use and switches it between the program's own colours and those of a
 * high-contrast theme. RefreshPalette overwrites the stored palette in place, so references from
 * CurrentPalette() see the new colours. ReplacePaletteBrushes builds the window's brushes from
 * that palette and therefore has to run after a refresh that returned true.
 */
#include "ui/palette.h"

#include <cstring>
#include <utility>

#include "ui/installer_ui_state.h"
#include "ui/window_seams.h"

namespace kavoru {
namespace {

Palette& PaletteInUse() {
    static Palette palette = OwnPalette();
    return palette;
}

// Comparing bytes is exact only while Palette holds plain colour values without padding; padding
// bytes could make equal palettes differ.
bool Same(const Palette& a, const Palette& b) {
    return std::memcmp(&a, &b, sizeof(Palette)) == 0;
}

COLORREF ReadSystemColour(int index) { return ::GetSysColor(index); }

}  // namespace

const Palette& OwnPalette() {
    static const Palette own = [] {
        Palette p{};
        p.page = RGB(255, 255, 255);
        p.text = RGB(30, 41, 59);
        p.secondaryText = RGB(85, 101, 125);
        p.disabledText = RGB(138, 150, 168);
        p.successText = RGB(21, 128, 61);
        p.failureText = RGB(185, 28, 28);
        p.footer = RGB(247, 249, 252);
        p.footerText = p.text;
        p.footerSecondaryText = p.secondaryText;
        p.card = RGB(244, 248, 255);
        p.cardBorder = RGB(224, 233, 248);
        p.line = RGB(218, 226, 237);
        p.divider = RGB(213, 222, 235);
        p.accent = RGB(37, 99, 235);
        p.accentText = RGB(255, 255, 255);
        p.accentHovered = RGB(30, 86, 218);
        p.accentPressed = RGB(29, 78, 216);
        p.accentDisabled = RGB(127, 158, 226);
        p.buttonHovered = RGB(237, 242, 250);
        p.buttonPressed = RGB(225, 233, 244);
        p.buttonBorder = RGB(202, 211, 224);
        p.track = RGB(228, 236, 250);
        return p;
    }();
    return own;
}

// Text and surface come from matching system pairs: window text on window, button text on button
// face, highlight text on highlight. `systemColour` is called unchecked and must not be null.
Palette SystemPalette(COLORREF (*systemColour)(int index)) {
    const COLORREF window = systemColour(COLOR_WINDOW);
    const COLORREF windowText = systemColour(COLOR_WINDOWTEXT);
    const COLORREF highlight = systemColour(COLOR_HIGHLIGHT);
    const COLORREF highlightText = systemColour(COLOR_HIGHLIGHTTEXT);
    const COLORREF buttonFace = systemColour(COLOR_BTNFACE);
    const COLORREF buttonText = systemColour(COLOR_BTNTEXT);
    const COLORREF grayText = systemColour(COLOR_GRAYTEXT);
    Palette p{};
    p.page = window;
    // Success and failure look like ordinary text here, so the wording has to tell them apart.
    p.text = p.secondaryText = p.successText = p.failureText = windowText;
    p.disabledText = grayText;
    p.footer = buttonFace;
    p.footerText = p.footerSecondaryText = buttonText;
    p.card = window;
    p.cardBorder = p.line = p.divider = p.buttonBorder = windowText;
    p.accent = p.accentHovered = p.accentPressed = highlight;
    p.accentText = highlightText;
    p.accentDisabled = grayText;
    // ComputeButtonLook compares `buttonHovered` with `accent` and switches to `accentText` when
    // they are equal. Keep the two the same here, or captions lose their matching colour on the
    // highlight.
    p.buttonHovered = p.buttonPressed = highlight;
    p.track = windowText;
    return p;
}

const Palette& CurrentPalette() { return PaletteInUse(); }

bool RefreshPalette() {
    const Palette next = Seams().highContrastOn() ? SystemPalette(ReadSystemColour) : OwnPalette();
    // With high contrast off, the first call already returns false, because the stored palette
    // starts as OwnPalette().
    if (Same(next, PaletteInUse())) return false;
    PaletteInUse() = next;
    return true;
}

void ReplacePaletteBrushes() {
    WindowControls& c = Controls();
    const Palette& p = CurrentPalette();
    // The pairs hold pointers to the handles, so each new brush is written back into
    // WindowControls. A handle copied earlier is dead after this loop.
    for (auto [brush, colour] : {std::pair{&c.footerBrush, p.footer}, std::pair{&c.infoBrush, p.card},
                                 std::pair{&c.pageBrush, p.page}}) {
        if (*brush != nullptr) ::DeleteObject(*brush);
        *brush = ::CreateSolidBrush(colour);
    }
}

}  // namespace kavoru

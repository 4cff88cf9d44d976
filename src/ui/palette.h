#pragma once
// The window's colours. Normally its own (white page, blue accent, grey footer); with a
// high-contrast theme on, the system's colours, so that the theme the user chose for legibility
// is what the window shows.
#include <windows.h>

namespace kavoru {

struct Palette {
    COLORREF page;            // content and footer-less background
    COLORREF text;            // titles, captions, field labels
    COLORREF secondaryText;   // descriptions
    COLORREF disabledText;
    COLORREF successText, failureText;  // the finished status
    COLORREF footer, footerText, footerSecondaryText;
    COLORREF card, cardBorder;          // the location card
    COLORREF line;                      // the footer's top edge
    COLORREF divider;                   // between the page's two toggles
    COLORREF accent, accentText;        // the primary button and links
    COLORREF accentHovered, accentPressed, accentDisabled;
    COLORREF buttonHovered, buttonPressed, buttonBorder;  // the other buttons
    COLORREF track;                     // the busy bar's track
};

// The window's own colours.
const Palette& OwnPalette();

// The colours of a high-contrast theme, each read with `systemColour` (GetSysColor): window,
// window text, highlight, highlight text, button face, button text and gray text only.
Palette SystemPalette(COLORREF (*systemColour)(int index));

// The palette in use.
const Palette& CurrentPalette();

// Reads the high-contrast setting (SPI_GETHIGHCONTRAST, or the test seam) and the system's colours
// again; true when the palette in use changed.
bool RefreshPalette();

// Makes the brushes of the window's state from the palette in use, freeing the old ones.
void ReplacePaletteBrushes();

}  // namespace kavoru

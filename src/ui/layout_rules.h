#pragma once
// The placement arithmetic of the page, the form and PlaceWindow, free of any window: the
// page and form tables in DIP, the footer buttons and scrolling in pixels. window_layout.cpp
// applies the results with MoveWindow.
#include <windows.h>

#include <optional>

namespace kavoru {

struct DipRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const DipRect&) const = default;
};

struct PageInputs {
    int width = 0;  // W, the content client width in DIP
    bool optionsExpanded = false;
    bool logExpanded = false;
    bool locationEditable = false;
    bool gatewayInstallSucceeded = false;
};

struct PageLayout {
    DipRect title, subtitle, status, locationCaption, locationPath, changeButton, primaryButton, optionsToggle,
        logToggle, directoryLabel, directoryEdit, browseButton, directoryHint, logCaption, copyLogButton, logEdit;
};

// (optionsExpanded ? 554 : 408) + (logExpanded ? 204 : 0)
int PageContentHeight(bool optionsExpanded, bool logExpanded);
PageLayout ComputePageLayout(const PageInputs& in);

struct FormInputs {
    int width = 0;  // W in DIP
    bool needsAdministrator = false;
    bool advancedExpanded = false;
    bool warningsShown = false;  // warningsLabel has text
    bool logExpanded = false;
};

struct FormLayout {
    bool twoColumns = false;
    int columnWidth = 0;   // C
    int rightColumn = 0;   // R
    int adminTop = 0;      // A
    DipRect title, subtitle, mode, status, basicHeader, adminHeader;
    DipRect fieldLabels[5], fields[5];
    DipRect adminUserLabel, adminUserEdit;
    DipRect passwordLabel, adminPasswordEdit, confirmLabel, confirmPasswordEdit, adminNote;  // per needsAdministrator
    DipRect remoteDesktopCheck, fileAccessCheck, advancedToggle;
    DipRect serverKeyLabel, serverKeyEdit, uplinkDnsLabel, uplinkDnsEdit;  // only when advancedExpanded
    DipRect warnings;                                                      // only when warningsShown
    DipRect logToggle, logCaption, copyLogButton, logEdit;                 // log rows only when logExpanded
    int logTop = 0;
    int contentHeight = 0;
};

FormLayout ComputeFormLayout(const FormInputs& in);

// Pixel rectangles of the footer.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};
int FooterHeightDip(bool formShown);  // 88 with the form, else 72
PixelRect FooterPrimaryButton(int clientWidth, int footerTop, int dpi);
PixelRect FooterCancelButton(int clientWidth, int footerTop, int dpi, bool formShown);

// 0 .. max(contentHeightPixels - page, 0)
int ClampScrollOffset(int offset, int contentHeightPixels, int page);
// The unclamped offset after one wheel message: 84 DIP per notch of 120.
int WheelScrollOffset(int offset, int wheelDelta, int dpi);
// The unclamped offset for a WM_VSCROLL request; nullopt for a code that changes nothing.
std::optional<int> ScrollBarOffset(int request, const SCROLLINFO& info, int dpi);

// The window rectangle inside `work` (24 pixels smaller at most),
// centred unless `keepPosition` gives the current top-left.
RECT ComputeWindowPlacement(SIZE adjusted, const RECT& work, const POINT* keepPosition);

// The busy segment's offset from the track's left edge, in pixels.
int BusySegmentOffset(int animationFrame, int trackWidth, int dpi);

}  // namespace kavoru

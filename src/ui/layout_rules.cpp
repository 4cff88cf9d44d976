#include "ui/layout_rules.h"

#include <algorithm>

namespace kavoru {
namespace {

int Px(int dip, int dpi) { return ::MulDiv(dip, dpi, 96); }
int AtLeastOne(int value) { return std::max(value, 1); }

}  // namespace

int PageContentHeight(bool optionsExpanded, bool logExpanded) {
    return (optionsExpanded ? 554 : 408) + (logExpanded ? 204 : 0);
}

PageLayout ComputePageLayout(const PageInputs& in) {
    const int W = in.width;
    const int E = in.locationEditable || in.gatewayInstallSucceeded ? 206 : 136;
    const int B = std::min(W - 72, 300);
    const int L = in.optionsExpanded ? 560 : 414;
    PageLayout p;
    p.title = {24, 116, AtLeastOne(W - 48), 40};
    p.subtitle = {24, 158, AtLeastOne(W - 48), 27};
    p.status = {28, 198, AtLeastOne(W - 56), 40};
    p.locationCaption = {94, 248, AtLeastOne(W - E), 22};
    p.locationPath = {94, 272, AtLeastOne(W - E), 22};
    p.changeButton = {W - 114, 254, 72, 36};
    p.primaryButton = {(W - B) / 2, 316, AtLeastOne(B), 42};
    p.optionsToggle = {W / 2 - 132, 372, 118, 32};
    p.logToggle = {W / 2 + 4, 372, 146, 32};
    p.directoryLabel = {36, 414, AtLeastOne(W - 72), 24};
    p.directoryEdit = {36, 444, in.locationEditable ? AtLeastOne(W - 160) : AtLeastOne(W - 72), 34};
    p.browseButton = {W - 114, 444, 78, 34};
    p.directoryHint = {36, 488, AtLeastOne(W - 72), 54};
    p.logCaption = {36, L, AtLeastOne(W - 220), 28};
    p.copyLogButton = {W - 156, L - 2, 120, 30};
    p.logEdit = {36, L + 36, AtLeastOne(W - 72), 148};
    return p;
}

FormLayout ComputeFormLayout(const FormInputs& in) {
    const int W = in.width;
    FormLayout f;
    f.twoColumns = W >= 760;
    const int C = AtLeastOne(f.twoColumns ? (W - 84) / 2 : W - 56);
    const int R = f.twoColumns ? C + 56 : 28;
    const int A = f.twoColumns ? 184 : 570;
    f.columnWidth = C;
    f.rightColumn = R;
    f.adminTop = A;
    f.title = {28, 20, AtLeastOne(W - 56), 40};
    f.subtitle = {28, 64, AtLeastOne(W - 56), 24};
    f.mode = {28, 104, AtLeastOne(W - 56), 28};
    f.status = {28, 138, AtLeastOne(W - 56), 32};
    f.basicHeader = {28, 184, C, 26};
    f.adminHeader = {R, A, C, 26};
    for (int i = 0; i < 5; ++i) {
        f.fieldLabels[i] = {28, 222 + 68 * i, C, 23};
        // The two drop-down lists get their open height.
        f.fields[i] = {28, 248 + 68 * i, C, i >= 3 ? 260 : 34};
    }
    f.adminUserLabel = {R, A + 38, C, 23};
    f.adminUserEdit = {R, A + 64, C, 34};
    if (in.needsAdministrator) {
        f.passwordLabel = {R, A + 106, C, 23};
        f.adminPasswordEdit = {R, A + 132, C, 34};
        f.confirmLabel = {R, A + 174, C, 23};
        f.confirmPasswordEdit = {R, A + 200, C, 34};
    } else {
        f.adminNote = {R, A + 112, C, 24};
    }
    const int K = in.needsAdministrator ? A + 246 : A + 146;
    f.remoteDesktopCheck = {R, K, C, 28};
    f.fileAccessCheck = {R, K + 38, C, 28};
    f.advancedToggle = {R, K + 82, 140, 32};
    int M = std::max(K + 126, 562);
    if (in.advancedExpanded) {
        f.serverKeyLabel = {28, M, C, 23};
        f.serverKeyEdit = {28, M + 26, C, 34};
        const int D = f.twoColumns ? M : M + 76;
        f.uplinkDnsLabel = {R, D, C, 23};
        f.uplinkDnsEdit = {R, D + 26, C, 34};
        M += f.twoColumns ? 80 : 156;
    }
    if (in.warningsShown) {
        f.warnings = {28, M, AtLeastOne(W - 56), 64};
        M += 72;
    }
    f.logToggle = {28, M + 4, 146, 32};
    M += 48;
    f.logTop = M;
    if (in.logExpanded) {
        f.logCaption = {28, M, AtLeastOne(W - 200), 26};
        f.copyLogButton = {W - 156, M, 128, 30};
        f.logEdit = {28, M + 36, AtLeastOne(W - 56), 148};
    }
    f.contentHeight = in.logExpanded ? M + 204 : M + 12;
    return f;
}

int FooterHeightDip(bool formShown) { return formShown ? 88 : 72; }

PixelRect FooterPrimaryButton(int clientWidth, int footerTop, int dpi) {
    const int w = std::min(clientWidth - Px(156, dpi), Px(220, dpi));
    return {clientWidth - Px(128, dpi) - w, footerTop + Px(36, dpi), w, Px(42, dpi)};
}

PixelRect FooterCancelButton(int clientWidth, int footerTop, int dpi, bool formShown) {
    return {clientWidth - Px(112, dpi), footerTop + Px(formShown ? 40 : 20, dpi), Px(84, dpi), Px(32, dpi)};
}

int ClampScrollOffset(int offset, int contentHeightPixels, int page) {
    return std::clamp(offset, 0, std::max(contentHeightPixels - page, 0));
}

int WheelScrollOffset(int offset, int wheelDelta, int dpi) {
    return offset - ::MulDiv(wheelDelta, Px(84, dpi), 120);
}

std::optional<int> ScrollBarOffset(int request, const SCROLLINFO& info, int dpi) {
    switch (request) {
        case SB_LINEUP: return info.nPos - Px(28, dpi);
        case SB_LINEDOWN: return info.nPos + Px(28, dpi);
        case SB_PAGEUP: return info.nPos - static_cast<int>(info.nPage);
        case SB_PAGEDOWN: return info.nPos + static_cast<int>(info.nPage);
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: return info.nTrackPos;
        case SB_TOP: return 0;
        case SB_BOTTOM: return info.nMax;
        default: return std::nullopt;
    }
}

RECT ComputeWindowPlacement(SIZE adjusted, const RECT& work, const POINT* keepPosition) {
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // The 24-pixel margin is a pixel margin on purpose: it keeps the frame off the screen edge.
    const int width = std::min<int>(adjusted.cx, workWidth - 24);
    const int height = std::min<int>(adjusted.cy, workHeight - 24);
    int left = work.left + (workWidth - width) / 2;
    int top = work.top + (workHeight - height) / 2;
    if (keepPosition != nullptr) {
        left = keepPosition->x;
        top = keepPosition->y;
    }
    const int x = std::min<int>(work.right - width, std::max<int>(left, work.left));
    const int y = std::min<int>(work.bottom - height, std::max<int>(top, work.top));
    return RECT{x, y, x + width, y + height};
}

int BusySegmentOffset(int animationFrame, int trackWidth, int dpi) {
    const int f = animationFrame % 80;
    const int p = f < 40 ? f : 80 - f;
    return ::MulDiv(p, trackWidth - Px(40, dpi), 40);
}

}  // namespace kavoru

#include "ui/window_layout.h"

#include <algorithm>
#include <vector>

#include "config/config_snapshot.h"
#include "core/installer_role.h"
#include "ui/config_form.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/painting.h"

namespace kavoru {
namespace {

void Show(HWND control, bool visible) {
    if (control != nullptr) ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

// Places a form control that the rules show in this branch: shown even if the form's lists left
// it out.
void PlaceShown(HWND control, const DipRect& rect) {
    PlaceControl(control, rect);
    Show(control, true);
}

void SetTextIfChanged(HWND control, const std::wstring& text) {
    if (control == nullptr) return;
    wchar_t current[128] = {};
    ::GetWindowTextW(control, current, 128);
    if (text != current) ::SetWindowTextW(control, text.c_str());
}

// Logical width of the content window's client area, recomputed at every layout: it shrinks
// while the vertical scroll bar shows.
int ContentLogicalWidth() {
    RECT client{};
    ::GetClientRect(Controls().contentWindow, &client);
    return ::MulDiv(client.right, 96, Controls().dpi);
}

// Sets the range for the current content height and clamps the offset; true if it changed.
bool UpdateScrollRange() {
    InstallerUiState& state = UiState();
    const int contentPixels = Scale(Layout().contentHeight);
    const int page = Layout().footerTop;
    const int clamped = ClampScrollOffset(state.scrollOffset, contentPixels, page);
    const bool changed = clamped != state.scrollOffset;
    state.scrollOffset = clamped;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = contentPixels - 1;
    info.nPage = static_cast<UINT>(std::max(page, 0));
    info.nPos = state.scrollOffset;
    ::SetScrollInfo(Controls().contentWindow, SB_VERT, &info, TRUE);
    return changed;
}

bool SafeNeedsAdministrator() {
    try {
        return NeedsAdministrator(WindowSnapshot());
    } catch (const std::exception&) {
        return false;  // a snapshot that was never built asks for nothing
    }
}

bool HasText(HWND control) { return control != nullptr && ::GetWindowTextLengthW(control) > 0; }

void LayoutPage(bool gatewayInstallSucceeded) {
    const WindowControls& c = Controls();
    const InstallerUiState& state = UiState();
    HideFormControls();
    if (::GetParent(c.primaryButton) != c.contentWindow) ::SetParent(c.primaryButton, c.contentWindow);
    for (HWND control : {c.locationCaption, c.locationPath, c.optionsToggle, c.logToggle}) Show(control, true);

    Layout().contentHeight = PageContentHeight(state.optionsExpanded, state.logExpanded);
    UpdateScrollRange();

    const bool editable = IsLocationEditable();
    PageInputs in;
    in.width = ContentLogicalWidth();
    in.optionsExpanded = state.optionsExpanded;
    in.logExpanded = state.logExpanded;
    in.locationEditable = editable;
    in.gatewayInstallSucceeded = gatewayInstallSucceeded;
    const PageLayout p = ComputePageLayout(in);
    PlaceControl(c.titleLabel, p.title);
    PlaceControl(c.subtitleLabel, p.subtitle);
    PlaceControl(c.statusLabel, p.status);
    PlaceControl(c.locationCaption, p.locationCaption);
    PlaceControl(c.locationPath, p.locationPath);
    PlaceControl(c.changeButton, p.changeButton);
    PlaceControl(c.primaryButton, p.primaryButton);
    PlaceControl(c.optionsToggle, p.optionsToggle);
    PlaceControl(c.logToggle, p.logToggle);
    PlaceControl(c.directoryLabel, p.directoryLabel);
    PlaceControl(c.directoryEdit, p.directoryEdit);
    PlaceControl(c.browseButton, p.browseButton);
    PlaceControl(c.directoryHint, p.directoryHint);
    PlaceControl(c.logCaption, p.logCaption);
    PlaceControl(c.copyLogButton, p.copyLogButton);
    PlaceControl(c.logEdit, p.logEdit);

    Show(c.directoryLabel, state.optionsExpanded);
    Show(c.directoryEdit, state.optionsExpanded);
    Show(c.directoryHint, state.optionsExpanded);
    Show(c.browseButton, state.optionsExpanded && editable);
    Show(c.logCaption, state.logExpanded);
    Show(c.copyLogButton, state.logExpanded);
    Show(c.logEdit, state.logExpanded);
    Show(c.changeButton, editable || gatewayInstallSucceeded);
    ::EnableWindow(c.directoryEdit, !state.busy.load() && !state.finished);
    SetTextIfChanged(c.optionsToggle, OptionsToggleText(gatewayInstallSucceeded, state.optionsExpanded));
    SetTextIfChanged(c.logToggle, LogToggleText(state.logExpanded));
}

}  // namespace

void PlaceControl(HWND control, const DipRect& rect) {
    if (control == nullptr) return;
    ::MoveWindow(control, Scale(rect.x), Scale(rect.y) - UiState().scrollOffset, Scale(std::max(rect.w, 1)),
                 Scale(rect.h), TRUE);
}

// The dialog manager moves the focus with Tab in z-order (the content window's controls in its
// place among the main window's). So the z-order is kept in the order of reading what is visible.
void StackInOrder(const std::vector<HWND>& order) {
    HWND previous = HWND_TOP;
    for (HWND control : order) {
        if (control == nullptr) continue;
        ::SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        previous = control;
    }
}

// The form's inputs were created in their order of reading (the basic fields, the administrator,
// the switches, the advanced toggle and rows, the same at one and two columns); the log toggle and
// the log come after them, then the footer: "安装并应用", "取消".
void StackFormInReadingOrder() {
    const WindowControls& c = Controls();
    std::vector<HWND> content = FormControls().formInputs;
    content.insert(content.end(), {c.logToggle, c.copyLogButton, c.logEdit});
    StackInOrder(content);
    StackInOrder({c.contentWindow, c.primaryButton, c.cancelButton});
}

void LayoutForm(int width) {
    const WindowControls& c = Controls();
    const InstallerUiState& state = UiState();
    ConfigFormControls& form = FormControls();
    for (HWND control : form.formInputs) Show(control, true);
    for (HWND control : form.formLabels) Show(control, true);
    for (HWND control : {c.locationCaption, c.locationPath, c.changeButton, c.directoryLabel, c.directoryEdit,
                         c.browseButton, c.directoryHint, c.optionsToggle, c.logCaption, c.copyLogButton, c.logEdit}) {
        Show(control, false);
    }

    const bool needsAdministrator = SafeNeedsAdministrator();
    const bool advanced = WindowSnapshot().advancedExpanded;
    FormInputs in;
    in.width = width;
    in.needsAdministrator = needsAdministrator;
    in.advancedExpanded = advanced;
    in.warningsShown = HasText(form.warningsLabel);
    in.logExpanded = state.logExpanded;
    const FormLayout f = ComputeFormLayout(in);

    PlaceControl(c.titleLabel, f.title);
    PlaceControl(c.subtitleLabel, f.subtitle);
    SetTextIfChanged(c.subtitleLabel, L"检测安装  →  配置参数  →  安装验证  →  完成");
    PlaceControl(c.statusLabel, f.status);
    PlaceControl(form.modeLabel, f.mode);
    PlaceControl(form.basicHeader, f.basicHeader);
    PlaceControl(form.adminHeader, f.adminHeader);
    const HWND fields[5] = {form.gatewayNameEdit, form.serverEdit, form.directPortEdit, form.uplinkCombo,
                            form.deviceCombo};
    for (int i = 0; i < 5; ++i) {
        PlaceControl(form.fieldLabels[i], f.fieldLabels[i]);
        PlaceControl(fields[i], f.fields[i]);
    }
    PlaceControl(form.adminUserLabel, f.adminUserLabel);
    PlaceControl(form.adminUserEdit, f.adminUserEdit);
    if (needsAdministrator) {
        PlaceShown(form.passwordLabel, f.passwordLabel);
        PlaceShown(form.adminPasswordEdit, f.adminPasswordEdit);
        PlaceShown(form.confirmLabel, f.confirmLabel);
        PlaceShown(form.confirmPasswordEdit, f.confirmPasswordEdit);
        Show(form.adminNoteLabel, false);
    } else {
        for (HWND control : form.passwordRows) Show(control, false);
        PlaceShown(form.adminNoteLabel, f.adminNote);
    }
    PlaceControl(form.remoteDesktopCheck, f.remoteDesktopCheck);
    PlaceControl(form.fileAccessCheck, f.fileAccessCheck);
    PlaceControl(form.advancedToggle, f.advancedToggle);
    if (advanced) {
        PlaceShown(form.serverKeyLabel, f.serverKeyLabel);
        PlaceShown(form.serverKeyEdit, f.serverKeyEdit);
        PlaceShown(form.uplinkDnsLabel, f.uplinkDnsLabel);
        PlaceShown(form.uplinkDnsEdit, f.uplinkDnsEdit);
    } else {
        for (HWND control : form.advancedRows) Show(control, false);
    }
    SetTextIfChanged(form.advancedToggle, advanced ? L"收起高级设置" : L"高级设置");
    if (in.warningsShown) {
        PlaceShown(form.warningsLabel, f.warnings);
    } else {
        Show(form.warningsLabel, false);
    }
    PlaceControl(c.logToggle, f.logToggle);
    // The form's log toggle opens and closes the same log as the page's, so it says which it does.
    SetTextIfChanged(c.logToggle, LogToggleText(state.logExpanded));
    Layout().logTop = f.logTop;
    if (state.logExpanded) {
        for (HWND control : {c.logCaption, c.copyLogButton, c.logEdit}) Show(control, true);
        PlaceControl(c.logCaption, f.logCaption);
        PlaceControl(c.copyLogButton, f.copyLogButton);
        PlaceControl(c.logEdit, f.logEdit);
    }
    Layout().contentHeight = f.contentHeight;
    if (form.adminUserEdit != nullptr) ::EnableWindow(form.adminUserEdit, needsAdministrator && !state.busy.load());
}

void LayoutWindow() {
    const WindowControls& c = Controls();
    if (c.contentWindow == nullptr || c.mainWindow == nullptr) return;
    InstallerUiState& state = UiState();
    const UiFacts facts = CurrentFacts();
    const bool formShown = IsConfigFormShown(facts);

    RECT client{};
    ::GetClientRect(c.mainWindow, &client);
    const int footerTop = std::max<int>(client.bottom - Scale(FooterHeightDip(formShown)), 1);
    ::MoveWindow(c.contentWindow, 0, 0, client.right, footerTop, TRUE);
    Layout().footerTop = footerTop;

    if (formShown) {
        int width = ContentLogicalWidth();
        LayoutForm(width);
        bool offsetClamped = UpdateScrollRange();
        // The scroll range just showed or hid the scroll bar, which changes the width the form has.
        // Lay it out once more for that width: otherwise the first layout of a tall form keeps the
        // columns of a width it no longer has, and the next click switches them.
        const int widthBesideScrollBar = ContentLogicalWidth();
        if (widthBesideScrollBar != width) {
            width = widthBesideScrollBar;
            LayoutForm(width);
            offsetClamped = UpdateScrollRange() || offsetClamped;
        }
        if (offsetClamped) LayoutForm(width);
        if (::GetParent(c.primaryButton) != c.mainWindow) ::SetParent(c.primaryButton, c.mainWindow);
        const PixelRect primary = FooterPrimaryButton(client.right, footerTop, c.dpi);
        ::MoveWindow(c.primaryButton, primary.x, primary.y, primary.w, primary.h, TRUE);
        const PixelRect cancel = FooterCancelButton(client.right, footerTop, c.dpi, true);
        ::MoveWindow(c.cancelButton, cancel.x, cancel.y, cancel.w, cancel.h, TRUE);
        Show(c.cancelButton, true);
        StackFormInReadingOrder();
    } else {
        LayoutPage(IsGatewayInstallSucceeded(facts));
        // The page's order is the order its controls were created in (the form changed it).
        StackInOrder({c.titleLabel, c.subtitleLabel, c.statusLabel, c.locationCaption, c.locationPath, c.changeButton,
                      c.primaryButton, c.optionsToggle, c.logToggle, c.directoryLabel, c.directoryEdit, c.browseButton,
                      c.directoryHint, c.logCaption, c.copyLogButton, c.logEdit});
        StackInOrder({c.contentWindow, c.cancelButton});
        const PixelRect cancel = FooterCancelButton(client.right, footerTop, c.dpi, false);
        ::MoveWindow(c.cancelButton, cancel.x, cancel.y, cancel.w, cancel.h, TRUE);
        Show(c.cancelButton, !state.finished);
    }
    // Children too: a moved control's old bits may be copied along (Wine does), so every control
    // repaints itself with the window.
    ::RedrawWindow(c.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void BringIntoView(HWND control) {
    const WindowControls& c = Controls();
    if (control == nullptr || ::GetParent(control) != c.contentWindow || !::IsWindowVisible(control)) return;
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, c.contentWindow, reinterpret_cast<POINT*>(&rect), 2);
    RECT client{};
    ::GetClientRect(c.contentWindow, &client);
    InstallerUiState& state = UiState();
    if (rect.top < 0) {
        state.scrollOffset += rect.top - Scale(8);
    } else if (rect.bottom > client.bottom) {
        state.scrollOffset += rect.bottom - client.bottom + Scale(8);
    } else {
        return;
    }
    LayoutWindow();
}

LRESULT CALLBACK ContentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
            case WM_PAINT:
                PaintContent(window);
                return 0;
            case WM_ERASEBKGND:
                return 1;
            case WM_VSCROLL: {
                SCROLLINFO info{};
                info.cbSize = sizeof(info);
                info.fMask = SIF_ALL;
                ::GetScrollInfo(window, SB_VERT, &info);
                const std::optional<int> offset = ScrollBarOffset(LOWORD(wParam), info, Controls().dpi);
                if (!offset) return 0;
                UiState().scrollOffset = *offset;
                LayoutWindow();
                return 0;
            }
            case WM_MOUSEWHEEL:
                UiState().scrollOffset =
                    WheelScrollOffset(UiState().scrollOffset, GET_WHEEL_DELTA_WPARAM(wParam), Controls().dpi);
                LayoutWindow();
                return 0;
            case WM_COMMAND:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORSTATIC:
            case WM_DRAWITEM:
                return ::SendMessageW(Controls().mainWindow, message, wParam, lParam);
            default:
                break;
        }
    } catch (...) {
        // Nothing may leave a window procedure; the next layout repairs what this one left.
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kavoru

#include "ui/main_window.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>

#include "config/json_value.h"
#include "config/secret_wipe.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "core/window_messages.h"
#include "ui/clipboard.h"
#include "ui/config_form.h"
#include "ui/folder_picker.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/keyboard_and_wheel.h"
#include "ui/log_view.h"
#include "ui/management_page_open.h"
#include "ui/palette.h"
#include "ui/operation_start.h"
#include "ui/painting.h"
#include "ui/signature_check_start.h"
#include "ui/window_layout.h"
#include "ui/window_seams.h"
#include "ui/window_setup.h"

namespace kavoru {
namespace {

constexpr int kDirectoryBufferLength = 32768;  // wide characters, terminator included

void SetText(HWND control, const std::wstring& text) {
    if (control != nullptr) ::SetWindowTextW(control, text.c_str());
}

void EnableBoth(bool enable) {
    ::EnableWindow(Controls().primaryButton, enable);
    ::EnableWindow(Controls().cancelButton, enable);
}

// --- commands ---

void ToggleSection(bool& expanded, HWND revealed) {
    expanded = !expanded;
    LayoutWindow();
    if (expanded) {
        BringIntoView(revealed);
    } else {
        UiState().scrollOffset = 0;
        LayoutWindow();
    }
}

void CopyManagementAddress() {
    const WindowControls& c = Controls();
    switch (CopyTextToClipboard(c.mainWindow, kManagementAddress)) {
        case ClipboardCopy::Busy: SetText(c.changeButton, L"稍后重试"); break;
        case ClipboardCopy::Failed: SetText(c.changeButton, L"复制重试"); break;
        case ClipboardCopy::Copied: SetText(c.changeButton, L"已复制"); break;
    }
}

void CopyLog() {
    const WindowControls& c = Controls();
    const std::wstring& log = UiState().logText;
    if (log.empty()) return;
    switch (CopyTextToClipboard(c.mainWindow, log)) {
        case ClipboardCopy::Busy:
            ShowMessageBox(L"剪贴板正忙，请稍后再试。", L"无法复制日志", MB_OK | MB_ICONINFORMATION);
            break;
        case ClipboardCopy::Failed: SetText(c.copyLogButton, L"复制失败，重试"); break;
        case ClipboardCopy::Copied: SetText(c.copyLogButton, L"已复制"); break;
    }
}

void DirectoryChanged() {
    InstallerUiState& state = UiState();
    if (state.busy.load() || state.finished) return;
    CurrentLaunchSettings().installDirectory = ReadDirectoryEdit();
    RefreshIdleTexts();
}

bool OnCommand(WPARAM wParam) {
    InstallerUiState& state = UiState();
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kDirectoryEditId) {
        if (code == EN_CHANGE) DirectoryChanged();
        return true;
    }
    if (code != BN_CLICKED) return false;
    switch (id) {
        case kPrimaryButtonId:
            if (state.finished) {
                ::DestroyWindow(Controls().mainWindow);
            } else {
                StartOperation();
            }
            return true;
        case kCancelButtonId:
            if (!state.busy.load()) ::DestroyWindow(Controls().mainWindow);
            return true;
        case kOptionsToggleId:
            if (IsGatewayInstallSucceeded()) {
                OpenManagementPage();
            } else {
                ToggleSection(state.optionsExpanded, Controls().directoryEdit);
            }
            return true;
        case kLogToggleId:
            ToggleSection(state.logExpanded, Controls().logEdit);
            return true;
        case kChangeButtonId:
            if (IsGatewayInstallSucceeded()) {
                CopyManagementAddress();
            } else {
                OpenFolderPicker();
            }
            return true;
        case kBrowseButtonId:
            OpenFolderPicker();
            return true;
        case kCopyLogButtonId:
            CopyLog();
            return true;
        // The dialog manager's Return and Escape (owner-drawn buttons are no push buttons to it).
        case IDOK:
            OnReturnKey();
            return true;
        case IDCANCEL:
            OnEscapeKey();
            return true;
        case kAdvancedToggleId:
            if (IsConfigFormShown() && !state.busy.load()) {
                WindowSnapshot().advancedExpanded = !WindowSnapshot().advancedExpanded;
                LayoutWindow();
            }
            return true;
        default:
            return false;
    }
}

// --- the workers' messages ---

// Lines taken from the queue with the one being handled: enough to keep up with a chatty child,
// few enough that the window still answers between batches.
constexpr int kLogLinesPerBatch = 1000;

// Into the log view and, with --log, into the log file, which keeps every line even once the view
// has dropped its oldest. Returns AppendToLog's answer.
bool ShowLogLine(InstallerUiState& state, const std::wstring& line) {
    if (HasPrintedLinesCopy()) WritePrintedLinesCopy(WideToUtf8(line));
    return AppendToLog(state.logText, line);
}

void OnLogLine(LPARAM lParam) {
    std::unique_ptr<std::wstring> line = AdoptPayload<std::wstring>(lParam);
    if (!line) return;
    const WindowControls& c = Controls();
    InstallerUiState& state = UiState();
    const std::size_t previousLength = state.logText.size();
    bool trimmed = ShowLogLine(state, *line);
    line.reset();
    // Lines already waiting join this one, so the view is updated once per batch. Once the log is
    // full every update sets the whole text again, which is far too slow to do for each line of a
    // child that keeps writing: the window would fall behind and never get to the end of the run.
    MSG next;
    for (int taken = 0;
         taken < kLogLinesPerBatch && ::PeekMessageW(&next, c.mainWindow, WM_APP_LOG_LINE, WM_APP_LOG_LINE, PM_REMOVE);
         ++taken) {
        std::unique_ptr<std::wstring> more = AdoptPayload<std::wstring>(next.lParam);
        if (more) trimmed = ShowLogLine(state, *more) || trimmed;
    }
    ExtendLogView(c.logEdit, c.logViewCrLf, state.logText, previousLength, trimmed);
    ::EnableWindow(c.copyLogButton, !state.logText.empty());
    SetText(c.copyLogButton, L"复制日志");
}

void OnOperationDone(WPARAM result) {
    const WindowControls& c = Controls();
    InstallerUiState& state = UiState();
    const bool uninstallMode = CurrentLaunchSettings().uninstallMode;
    state.busy.exchange(false);
    state.finished = true;
    state.succeeded = result == 0;
    ::KillTimer(c.mainWindow, kBusyTimerId);
    const bool configApplied = state.configApplied.load();
    state.statusText = OperationDoneStatus(state.succeeded, uninstallMode, configApplied, state.logText);
    if (configApplied) SetText(c.subtitleLabel, L"Kavoru 工业网关");
    SetText(c.statusLabel, state.statusText);
    SetText(c.titleLabel, TitleText(CurrentFacts()));
    SetText(c.primaryButton, state.succeeded ? L"完成" : L"关闭");
    ::EnableWindow(c.primaryButton, TRUE);
    state.optionsExpanded = false;
    state.logExpanded = !state.succeeded;
    state.scrollOffset = 0;
    LayoutWindow();
    ::SetFocus(c.primaryButton);
    if (IsGatewayInstallSucceeded()) {
        SetText(c.locationCaption, L"本机管理地址");
        SetText(c.locationPath, kManagementAddress);
        SetText(c.changeButton, L"复制地址");
        if (!state.adminPageOpened) ::PostMessageW(c.mainWindow, WM_APP_OPEN_ADMIN_PAGE, 0, 0);
    }
    if (!state.succeeded) BringIntoView(c.logEdit);
}

void OnPhase(WPARAM phase) {
    if (phase == 1 && IsConfigFormShown()) ClearPasswordFields();
    SetText(Controls().statusLabel, PhaseStatusText(phase, CurrentLaunchSettings().uninstallMode));
}

void OnOpenAdminPage() {
    InstallerUiState& state = UiState();
    if (!IsGatewayInstallSucceeded() || state.adminPageOpened) return;
    state.adminPageOpened = true;
    OpenManagementPage();
}

void OnConfigRead(LPARAM lParam) {
    std::unique_ptr<JsonValue> payload = AdoptPayload<JsonValue>(lParam);
    const WindowControls& c = Controls();
    InstallerUiState& state = UiState();
    try {
        JsonValue response = payload ? std::move(*payload) : JsonValue();
        ConfigSnapshot& snapshot = WindowSnapshot();
        snapshot = ConfigSnapshot();
        BuildSnapshot(snapshot, std::move(response));
        state.configRead = true;
        state.configCheckFailed = false;
        state.busy.exchange(false);
        PopulateForm(snapshot);
        EnableBoth(true);
        SetText(c.primaryButton, L"安装并应用");
        SetText(c.titleLabel, L"配置网关");
        SetText(c.statusLabel, L"配置已读取");
        state.scrollOffset = 0;
        LayoutWindow();
        FocusOfferedControl();
    } catch (const std::exception&) {
        state.busy.exchange(false);
        state.configCheckFailed = true;
        EnableBoth(true);
        SetText(c.primaryButton, L"重试检测");
        SetText(c.statusLabel, L"无法读取配置，请重试检测。");
        LayoutWindow();
        FocusOfferedControl();
    }
}

void OnConfigFailed(LPARAM lParam) {
    std::unique_ptr<std::wstring> reason = AdoptPayload<std::wstring>(lParam);
    const WindowControls& c = Controls();
    InstallerUiState& state = UiState();
    state.busy.exchange(false);
    state.configCheckFailed = true;
    state.scrollOffset = 0;
    ::KillTimer(c.mainWindow, kBusyTimerId);
    EnableBoth(true);
    if (IsConfigFormShown()) EnableFormControls(true, WindowSnapshot());
    SetText(c.primaryButton, state.configRead ? L"安装并应用" : L"重试检测");
    SetText(c.statusLabel, reason ? *reason : std::wstring(L"无法完成配置检查，请重试。"));
    LayoutWindow();
    FocusOfferedControl();
}

// --- colours, timer, DPI, end ---

LRESULT OnControlColour(HDC dc, HWND control) {
    const WindowControls& c = Controls();
    const InstallerUiState& state = UiState();
    const Palette& palette = CurrentPalette();
    COLORREF text = palette.secondaryText;
    if (control == c.titleLabel || control == c.locationPath || control == c.locationCaption ||
        control == c.directoryLabel || control == c.logCaption) {
        text = palette.text;
    } else if (control == c.statusLabel) {
        if (state.finished) {
            text = state.succeeded ? palette.successText : palette.failureText;
        } else if (state.configCheckFailed) {
            text = palette.failureText;
        }
    }
    ::SetTextColor(dc, text);
    if (control == c.locationCaption || control == c.locationPath) {
        ::SetBkColor(dc, palette.card);
        return reinterpret_cast<LRESULT>(c.infoBrush);
    }
    ::SetBkColor(dc, palette.page);
    return reinterpret_cast<LRESULT>(c.pageBrush);
}

}  // namespace

void FocusOfferedControl() {
    // Set explicitly: the focused button was disabled while busy, and where the focus goes then
    // differs between Windows and Wine.
    HWND first = IsConfigFormShown() ? FormControls().gatewayNameEdit : nullptr;
    ::SetFocus(first != nullptr ? first : Controls().primaryButton);
}

void InvalidateBusyBand() {
    const WindowControls& c = Controls();
    RECT client{};
    ::GetClientRect(c.contentWindow, &client);
    const int scrollOffset = UiState().scrollOffset;
    RECT band{0, Scale(184) - scrollOffset, client.right, Scale(188) - scrollOffset};
    ::InvalidateRect(c.contentWindow, &band, FALSE);
}

namespace {

void OnBusyTimer() {
    InstallerUiState& state = UiState();
    if (!state.busy.load()) return;
    state.animationFrame = (state.animationFrame + 1) % 80;
    InvalidateBusyBand();
}

// A high-contrast theme turned on or off, or its colours changed: paint everything again.
void OnColoursMayHaveChanged() {
    if (!RefreshPalette()) return;
    ReplacePaletteBrushes();
    ::RedrawWindow(Controls().mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    WindowControls& c = Controls();
    InstallerUiState& state = UiState();
    const int newDpi = HIWORD(wParam);
    if (newDpi <= 0) return;
    state.scrollOffset = ::MulDiv(state.scrollOffset, newDpi, c.dpi);
    c.dpi = newDpi;
    CreateFonts();
    PlaceWindow(reinterpret_cast<const RECT*>(lParam));
    LayoutWindow();
}

void OnDestroy() {
    WindowControls& c = Controls();
    ClearPasswordFields();
    WipeString(UiState().pendingConfigPatch);
    ::KillTimer(c.mainWindow, kBusyTimerId);
    for (HFONT* font : {&c.bodyFont, &c.titleFont, &c.smallFont, &c.sectionFont}) {
        if (*font != nullptr) ::DeleteObject(std::exchange(*font, nullptr));
    }
    for (HICON* icon : {&c.appIcon, &c.folderIcon}) {
        if (*icon != nullptr) ::DestroyIcon(std::exchange(*icon, nullptr));
    }
    for (HBRUSH* brush : {&c.footerBrush, &c.infoBrush, &c.pageBrush}) {
        if (*brush != nullptr) ::DeleteObject(std::exchange(*brush, nullptr));
    }
    ::PostQuitMessage(0);
}

// The children are gone with the window: forget their handles so nothing touches them later.
void ForgetWindowHandles() {
    WindowControls& c = Controls();
    const int dpi = c.dpi;
    c = WindowControls();
    c.dpi = dpi;
}

LRESULT HandleMainMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (OnCommand(wParam)) return 0;
            break;
        case WM_APP_LOG_LINE: OnLogLine(lParam); return 0;
        case WM_APP_OPERATION_DONE: OnOperationDone(wParam); return 0;
        case WM_APP_PHASE: OnPhase(wParam); return 0;
        case WM_APP_OPEN_ADMIN_PAGE: OnOpenAdminPage(); return 0;
        case WM_APP_CONFIG_READ: OnConfigRead(lParam); return 0;
        case WM_APP_CONFIG_READ_FAILED:
        case WM_APP_CONFIG_REJECTED: OnConfigFailed(lParam); return 0;
        case WM_APP_SIGNATURE_CHECKED: OnSignatureChecked(lParam); return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            return OnControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_SIZE: LayoutWindow(); return 0;
        case WM_PAINT: PaintFooter(window); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_DRAWITEM: DrawOwnerButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
        case WM_TIMER:
            if (wParam == kBusyTimerId) {
                OnBusyTimer();
                return 0;
            }
            break;
        case WM_DPICHANGED: OnDpiChanged(wParam, lParam); return 0;
        case WM_SETTINGCHANGE:
        case WM_SYSCOLORCHANGE:
            OnColoursMayHaveChanged();
            break;
        case WM_CLOSE:
            if (!UiState().busy.load()) ::DestroyWindow(window);
            return 0;
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_NCDESTROY: ForgetWindowHandles(); break;
        default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RefreshIdleTexts() {
    const InstallerUiState& state = UiState();
    if (state.busy.load() || state.finished) return;
    const WindowControls& c = Controls();
    const UiFacts facts = CurrentFacts(true);
    SetText(c.primaryButton, PrimaryButtonText(facts));
    SetText(c.statusLabel, InitialStatusText(facts));
    SetText(c.locationPath, CurrentLaunchSettings().installDirectory);
}

std::wstring ReadDirectoryEdit() {
    std::wstring text(kDirectoryBufferLength, L'\0');
    const int length = ::GetWindowTextW(Controls().directoryEdit, text.data(), kDirectoryBufferLength);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

int ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
    return Seams().messageBox(Controls().mainWindow, text, caption, type);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMainMessage(window, message, wParam, lParam);
    } catch (...) {
        // Nothing may leave a window procedure. Payload handlers adopt their payload before anything
        // can throw, so the unwinding has already freed it.
        return 0;
    }
}

}  // namespace kavoru

#include "ui/window_setup.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <initializer_list>

#include "core/failure.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/system_libraries.h"
#include "ui/config_form.h"
#include "ui/config_inspection_start.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/keyboard_and_wheel.h"
#include "ui/log_view.h"
#include "ui/main_window.h"
#include "ui/palette.h"
#include "ui/operation_start.h"
#include "ui/painting.h"
#include "ui/signature_check_start.h"
#include "ui/status_announcement.h"
#include "ui/user32_functions.h"
#include "ui/window_layout.h"
#include "ui/window_seams.h"

namespace kavoru {
namespace {

constexpr DWORD kOwnerDrawnButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
constexpr int kAppIconResource = 1;
constexpr int kAppIconSize = 256;

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon, const char* failure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;  // both windows paint their whole client area
    windowClass.lpszClassName = name;
    if (::RegisterClassExW(&windowClass) == 0) RaiseWindowsError(failure);
}

HWND CreateControl(HINSTANCE instance, HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                   int id, DWORD extendedStyle = 0) {
    return ::CreateWindowExW(extendedStyle, className, text.c_str(), style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void CreateFixedControls(HINSTANCE instance) {
    WindowControls& c = Controls();
    const LaunchSettings& settings = CurrentLaunchSettings();
    const std::string_view role = InstallerRole();
    const UiFacts facts = CurrentFacts(true);
    const bool editable = IsLocationEditable(facts);
    HWND content = c.contentWindow;
    const DWORD label = WS_CHILD | WS_VISIBLE;
    c.titleLabel = CreateControl(instance, content, L"STATIC", TitleText(facts), label | SS_CENTER, 0);
    c.subtitleLabel = CreateControl(instance, content, L"STATIC", SubtitleText(role), label | SS_CENTER, 0);
    c.statusLabel = CreateControl(instance, content, L"STATIC", InitialStatusText(facts), label | SS_CENTER, 0);
    c.locationCaption =
        CreateControl(instance, content, L"STATIC", LocationCaptionText(role, settings.uninstallMode), label, 0);
    c.locationPath = CreateControl(instance, content, L"STATIC", settings.installDirectory, label | SS_PATHELLIPSIS, 0);
    c.changeButton = CreateControl(instance, content, L"BUTTON", L"更改", kOwnerDrawnButtonStyle, kChangeButtonId);
    c.primaryButton =
        CreateControl(instance, content, L"BUTTON", PrimaryButtonText(facts), kOwnerDrawnButtonStyle, kPrimaryButtonId);
    c.optionsToggle = CreateControl(instance, content, L"BUTTON", L"安装选项", kOwnerDrawnButtonStyle, kOptionsToggleId);
    c.logToggle = CreateControl(instance, content, L"BUTTON", L"查看详细日志", kOwnerDrawnButtonStyle, kLogToggleId);
    c.directoryLabel = CreateControl(instance, content, L"STATIC", DirectoryLabelText(editable), label, 0);
    c.directoryEdit = CreateControl(instance, content, L"EDIT", settings.installDirectory,
                                    WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | (editable ? 0 : ES_READONLY),
                                    kDirectoryEditId, WS_EX_CLIENTEDGE);
    c.browseButton = CreateControl(instance, content, L"BUTTON", L"浏览…", kOwnerDrawnButtonStyle, kBrowseButtonId);
    c.directoryHint = CreateControl(instance, content, L"STATIC", DirectoryHintText(role), label, 0);
    c.logCaption = CreateControl(instance, content, L"STATIC", L"详细日志", label, 0);
    c.copyLogButton = CreateControl(instance, content, L"BUTTON", L"复制日志", kOwnerDrawnButtonStyle, kCopyLogButtonId);
    if (c.copyLogButton != nullptr) ::EnableWindow(c.copyLogButton, FALSE);
    c.logEdit = CreateControl(instance, content, L"EDIT", L"",
                              WS_CHILD | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE,
                              kLogEditId, WS_EX_CLIENTEDGE);
    if (c.logEdit != nullptr) c.logViewCrLf = SetUpLogView(c.logEdit);
    c.cancelButton = CreateControl(instance, c.mainWindow, L"BUTTON", L"取消", kOwnerDrawnButtonStyle, kCancelButtonId);
}

bool AllFixedControlsExist() {
    const WindowControls& c = Controls();
    for (HWND control : {c.titleLabel, c.subtitleLabel, c.statusLabel, c.locationCaption, c.locationPath,
                         c.changeButton, c.primaryButton, c.optionsToggle, c.logToggle, c.directoryLabel,
                         c.directoryEdit, c.browseButton, c.directoryHint, c.logCaption, c.copyLogButton, c.logEdit,
                         c.cancelButton}) {
        if (control == nullptr) return false;
    }
    return true;
}

HFONT MakeFont(int sizeDip, int weight) {
    return ::CreateFontW(-Scale(sizeDip), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
}

void SetFont(HWND control, HFONT font) {
    if (control != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

RECT WorkArea(HWND window) {
    if (std::optional<RECT> seam = Seams().workArea(window)) return *seam;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return monitor.rcWork;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The shell's stock folder icon, large size. Wine 8 reports success without a handle (it ignores
// SHGSI_ICON), naming the shell's icon library but no index (-1). The closed folder is icon
// resource 4 of that library, in Windows and Wine alike, and is then taken from there by that id.
// Asking the shell for a folder's icon by attributes would also work, but Wine fills the shell's
// whole icon cache first: about 40 ms, a quarter of the time to the first paint.
HICON LoadFolderIcon() {
    SHSTOCKICONINFO stock{};
    stock.cbSize = sizeof(stock);
    if (FAILED(Shell32().getStockIconInfo(SIID_FOLDER, SHGSI_ICON, &stock))) return nullptr;
    if (stock.hIcon != nullptr) return stock.hIcon;
    if (stock.szPath[0] == L'\0') return nullptr;
    constexpr int kClosedFolderResource = 4;
    // A negative index names a resource id; -1 would ask for the number of icons instead.
    const int index = stock.iIcon != -1 ? stock.iIcon : -kClosedFolderResource;
    HICON large = nullptr;
    if (Shell32().extractIconEx(stock.szPath, index, &large, nullptr, 1) == 0) return nullptr;
    return large;
}

void SetFormFont(HFONT font) {
    const ConfigFormControls& form = FormControls();
    for (HWND control : form.formInputs) SetFont(control, font);
    for (HWND control : form.formLabels) SetFont(control, font);
}

}  // namespace

void CreateFonts() {
    WindowControls& c = Controls();
    const HFONT previous[] = {c.bodyFont, c.titleFont, c.smallFont, c.sectionFont};
    c.bodyFont = MakeFont(15, FW_NORMAL);
    c.titleFont = MakeFont(27, FW_SEMIBOLD);
    c.smallFont = MakeFont(13, FW_NORMAL);
    c.sectionFont = MakeFont(17, FW_SEMIBOLD);
    for (HWND control : {c.directoryEdit, c.logEdit, c.primaryButton, c.optionsToggle, c.logToggle, c.cancelButton,
                         c.directoryLabel, c.statusLabel, c.titleLabel, c.subtitleLabel, c.locationCaption,
                         c.locationPath, c.changeButton, c.browseButton, c.directoryHint, c.logCaption,
                         c.copyLogButton}) {
        SetFont(control, c.bodyFont);
    }
    SetFont(c.titleLabel, c.titleFont);
    SetFont(c.directoryHint, c.smallFont);
    SetFormFont(c.bodyFont);
    for (HFONT font : previous) {
        if (font != nullptr) ::DeleteObject(font);
    }
}

void PlaceWindow(const RECT* suggested) {
    WindowControls& c = Controls();
    const LaunchSettings& settings = CurrentLaunchSettings();
    if (suggested != nullptr) {
        ::SetWindowPos(c.mainWindow, nullptr, suggested->left, suggested->top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const SIZE client = ClientSizeDip(InstallerRole(), settings.uninstallMode, settings.elevatedInstance);
    RECT frame{0, 0, Scale(client.cx), Scale(client.cy)};
    if (User32().adjustWindowRectExForDpi != nullptr) {
        User32().adjustWindowRectExForDpi(&frame, kMainWindowStyle, FALSE, 0, static_cast<UINT>(c.dpi));
    } else {
        ::AdjustWindowRectEx(&frame, kMainWindowStyle, FALSE, 0);
    }
    const RECT work = WorkArea(c.mainWindow);
    POINT current{};
    if (suggested != nullptr) {
        RECT window{};
        ::GetWindowRect(c.mainWindow, &window);
        current = POINT{window.left, window.top};
    }
    const RECT placed = ComputeWindowPlacement(SIZE{frame.right - frame.left, frame.bottom - frame.top}, work,
                                               suggested != nullptr ? &current : nullptr);
    ::SetWindowPos(c.mainWindow, nullptr, placed.left, placed.top, placed.right - placed.left,
                   placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CreateInstallerWindow(HINSTANCE instance) {
    // Wine 8 answers FALSE here; the manifest declares the same awareness, so the result is not
    // an error.
    if (User32().setProcessDpiAwarenessContext != nullptr) {
        User32().setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    } else {
        ::SetProcessDPIAware();
    }
    const bool comInitialized = SUCCEEDED(Ole32().initializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX commonControls{sizeof(commonControls), ICC_STANDARD_CLASSES};
    CommonControls().initCommonControlsEx(&commonControls);

    WindowControls& c = Controls();
    const LaunchSettings& settings = CurrentLaunchSettings();
    c.dpi = 96;
    RefreshPalette();
    ReplacePaletteBrushes();

    HICON classIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kAppIconResource));
    RegisterWindowClass(instance, kMainWindowClass, MainWindowProc, classIcon, "Register installer window");
    RegisterWindowClass(instance, kContentWindowClass, ContentWindowProc, nullptr, "Register installer content");

    c.mainWindow = ::CreateWindowExW(0, kMainWindowClass, WindowCaption(settings.uninstallMode).c_str(),
                                     kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, 660, 520, nullptr, nullptr,
                                     instance, nullptr);
    if (c.mainWindow == nullptr) RaiseWindowsError("Create installer window");
    if (User32().getDpiForWindow != nullptr) {
        const UINT dpi = User32().getDpiForWindow(c.mainWindow);
        if (dpi != 0) c.dpi = static_cast<int>(dpi);
    }
    c.contentWindow = ::CreateWindowExW(WS_EX_CONTROLPARENT, kContentWindowClass, L"安装内容",
                                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, 0, 0, 640, 408,
                                        c.mainWindow, nullptr, instance, nullptr);
    if (c.contentWindow == nullptr) RaiseWindowsError("Create installer content");

    CreateFixedControls(instance);
    // The form shows only in the elevated instance, once its inspection has answered; the first
    // instance makes it after its first paint instead, so that the page appears that much sooner.
    const bool withForm = InstallerRole() == std::string_view("gateway") && !settings.uninstallMode;
    if (withForm && settings.elevatedInstance) CreateConfigForm(c.contentWindow, instance, HoverSubclassProc);
    if (!AllFixedControlsExist()) RaiseWindowsError("Create installer control");

    for (HWND control : {c.changeButton, c.primaryButton, c.optionsToggle, c.logToggle, c.browseButton,
                         c.copyLogButton, c.cancelButton, c.directoryEdit, c.logEdit}) {
        CommonControls().setWindowSubclass(control, HoverSubclassProc, 1, 0);
    }
    AnnounceStatusChanges(c.statusLabel);

    c.appIcon = static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, kAppIconSize, kAppIconSize, LR_DEFAULTCOLOR));
    c.folderIcon = LoadFolderIcon();

    CreateFonts();
    RECT created{};
    ::GetClientRect(c.mainWindow, &created);
    PlaceWindow(nullptr);
    // A new size was laid out by WM_SIZE already; only a window left at its size needs it here.
    RECT placed{};
    ::GetClientRect(c.mainWindow, &placed);
    if (placed.right == created.right && placed.bottom == created.bottom) LayoutWindow();
    ::ShowWindow(c.mainWindow, SW_SHOW);
    ::UpdateWindow(c.mainWindow);
    if (withForm && !settings.elevatedInstance) {
        CreateConfigForm(c.contentWindow, instance, HoverSubclassProc);
        SetFormFont(c.bodyFont);
        LayoutWindow();
    }
    ::SetFocus(c.primaryButton);
    StartSignatureCheck(c.mainWindow);

    if (settings.elevatedInstance) {
        if (InstallerRole() == std::string_view("gateway") && !settings.uninstallMode) {
            StartConfigInspectionReported();
        } else {
            StartOperation();
        }
    }
    return comInitialized;
}

int RunMessageLoop() {
    MSG message{};
    for (;;) {
        const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
        if (result == -1) return 1;
        if (result == 0) return 0;
        if (PreTranslateWindowMessage(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace kavoru

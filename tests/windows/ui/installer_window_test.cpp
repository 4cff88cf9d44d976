// The real installer window in this test program (role "gateway"): start-up, the states entered
// through the workers' messages and the operation starter, layout, colours, pixels, the log,
// the clipboard, DPI changes and the work area.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>
#include <system_error>
#include <thread>

#include "core/window_messages.h"
#include "config/config_fixtures.h"
#include "support/failing_posts.h"
#include "transaction/install_worker.h"
#include "ui/config_form.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "core/wine_platform.h"
#include "ui/keyboard_and_wheel.h"
#include "ui/log_view.h"
#include "ui/layout_rules.h"
#include "ui/main_window.h"
#include "ui/window_layout.h"
#include "ui/user32_functions.h"
#include "ui/window_seams.h"
#include "ui/window_setup.h"
#include "window_test_support.h"

namespace kavoru {
namespace {

using test::InstallerWindowTest;

const WindowControls& C() { return Controls(); }

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

SIZE ClientSize(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

std::wstring ClipboardText() {
    if (!::OpenClipboard(nullptr)) return L"<clipboard busy>";
    std::wstring text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* locked = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = locked;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void PostDone(WPARAM result) { ASSERT_TRUE(::PostMessageW(C().mainWindow, WM_APP_OPERATION_DONE, result, 0)); }

template <typename T>
void PostPayload(UINT message, std::unique_ptr<T> payload) {
    ASSERT_TRUE(PostOwnedPayload(C().mainWindow, message, 0, std::move(payload)));
}

// The expected pixel rectangle of a page control at scroll offset 0.
RECT PixelsOf(const DipRect& r) {
    return RECT{Scale(r.x), Scale(r.y), Scale(r.x) + Scale(std::max(r.w, 1)), Scale(r.y) + Scale(r.h)};
}

void ExpectRect(HWND control, const RECT& expected) {
    const RECT actual = InstallerWindowTest::RectInParent(control);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// Draws one owner-drawn button through the window procedure into a bitmap and returns the colour
// at (x, y) of the item rectangle.
COLORREF ButtonPixel(HWND button, UINT itemState, int x, int y) {
    RECT item{};
    ::GetClientRect(button, &item);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, item.right, item.bottom);
    HGDIOBJ previous = ::SelectObject(dc, bitmap);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = static_cast<UINT>(::GetDlgCtrlID(button));
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = itemState;
    draw.hwndItem = button;
    draw.hDC = dc;
    draw.rcItem = item;
    EXPECT_EQ(::SendMessageW(::GetParent(button), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw)), TRUE);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::SelectObject(dc, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

// The window's own painting, read back from its window DC.
COLORREF WindowPixel(HWND window, int x, int y) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = ::GetDC(window);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

// How many pixels of the page icon's square (72 DIP below y 24) satisfy `match`.
template <typename Match>
int IconPixels(Match match) {
    RECT client{};
    ::GetClientRect(C().contentWindow, &client);
    ::RedrawWindow(C().contentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(C().contentWindow);
    const int left = client.right / 2 - Scale(36);
    const int top = Scale(24) - UiState().scrollOffset;
    int count = 0;
    for (int y = top; y < top + Scale(72); y += 2) {
        for (int x = left; x < left + Scale(72); x += 2) count += match(::GetPixel(dc, x, y)) ? 1 : 0;
    }
    ::ReleaseDC(C().contentWindow, dc);
    return count;
}

// The first x of the accent-coloured busy segment on the track's middle row, or -1.
int BusySegmentLeft() {
    const int y = Scale(185) - UiState().scrollOffset;
    RECT client{};
    ::GetClientRect(C().contentWindow, &client);
    ::RedrawWindow(C().contentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(C().contentWindow);
    int found = -1;
    for (int x = 0; x < client.right && found < 0; ++x) {
        if (::GetPixel(dc, x, y) == RGB(37, 99, 235)) found = x;
    }
    ::ReleaseDC(C().contentWindow, dc);
    return found;
}

int ExpectedDpi() {
    const char* value = std::getenv("KAVORU_EXPECT_DPI");
    return value != nullptr ? std::atoi(value) : 96;
}

TEST_F(InstallerWindowTest, AtSystemDpiStartUpBuildsTheControlTreeAndCentresTheWindow) {
    OpenWindow();
    const int dpi = ExpectedDpi();
    ASSERT_EQ(::FindWindowW(L"KavoruNativeSetup", nullptr), C().mainWindow);
    EXPECT_EQ(C().dpi, dpi);
    EXPECT_EQ(Text(C().mainWindow), L"Kavoru Gateway 安装程序");
    EXPECT_EQ(ClientSize(C().mainWindow).cx, ::MulDiv(640, dpi, 96));
    EXPECT_EQ(ClientSize(C().mainWindow).cy, ::MulDiv(480, dpi, 96));
    LOGFONTW body{};
    ASSERT_NE(::GetObjectW(C().bodyFont, sizeof(body), &body), 0);
    EXPECT_EQ(body.lfHeight, -::MulDiv(15, dpi, 96));
    EXPECT_EQ(std::wstring(body.lfFaceName), L"Microsoft YaHei UI");
    LOGFONTW title{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(C().titleLabel, WM_GETFONT, 0, 0)), sizeof(title), &title);
    EXPECT_EQ(title.lfHeight, -::MulDiv(27, dpi, 96));
    EXPECT_EQ(title.lfWeight, 600);

    RECT window{};
    ::GetWindowRect(C().mainWindow, &window);
    MONITORINFO monitor{sizeof(monitor)};
    ::GetMonitorInfoW(::MonitorFromWindow(C().mainWindow, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_EQ(window.left, work.left + (work.right - work.left - (window.right - window.left)) / 2);
    EXPECT_EQ(window.top, work.top + (work.bottom - work.top - (window.bottom - window.top)) / 2);

    EXPECT_EQ(ClassOf(C().contentWindow), L"KavoruSetupContent");
    EXPECT_EQ(Text(C().contentWindow), L"安装内容");
    EXPECT_TRUE(::GetWindowLongW(C().contentWindow, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    const struct {
        HWND control;
        const wchar_t* className;
        int id;
        HWND parent;
        const wchar_t* text;
        bool visible;
    } rows[] = {
        {C().titleLabel, L"Static", 0, C().contentWindow, L"Kavoru 网关", true},
        {C().subtitleLabel, L"Static", 0, C().contentWindow, L"远程接入与工业设备连接", true},
        {C().statusLabel, L"Static", 0, C().contentWindow, L"先检查现有配置，再完成安装设置。", true},
        {C().locationCaption, L"Static", 0, C().contentWindow, L"安装位置", true},
        {C().locationPath, L"Static", 0, C().contentWindow, L"C:\\Program Files\\Kavoru Gateway", true},
        {C().changeButton, L"Button", 104, C().contentWindow, L"更改", false},
        {C().primaryButton, L"Button", 100, C().contentWindow, L"继续配置", true},
        {C().optionsToggle, L"Button", 102, C().contentWindow, L"安装选项", true},
        {C().logToggle, L"Button", 103, C().contentWindow, L"查看详细日志", true},
        {C().directoryLabel, L"Static", 0, C().contentWindow, L"安装目录（自动管理）", false},
        {C().directoryEdit, L"Edit", 110, C().contentWindow, L"C:\\Program Files\\Kavoru Gateway", false},
        {C().browseButton, L"Button", 105, C().contentWindow, L"浏览…", false},
        {C().directoryHint, L"Static", 0, C().contentWindow, L"网关使用受保护的服务目录，升级时保留现有配置。", false},
        {C().logCaption, L"Static", 0, C().contentWindow, L"详细日志", false},
        {C().copyLogButton, L"Button", 106, C().contentWindow, L"复制日志", false},
        {C().logEdit, L"Edit", 111, C().contentWindow, L"", false},
        {C().cancelButton, L"Button", 101, C().mainWindow, L"取消", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_NE(row.control, nullptr);
        EXPECT_EQ(_wcsicmp(ClassOf(row.control).c_str(), row.className), 0) << ClassOf(row.control);
        if (row.id != 0) {
            EXPECT_EQ(::GetDlgCtrlID(row.control), row.id);
        }
        EXPECT_EQ(::GetParent(row.control), row.parent);
        EXPECT_EQ(Text(row.control), row.text);
        EXPECT_EQ(Visible(row.control), row.visible);
        if (std::wstring(row.className) == L"Button") {
            EXPECT_EQ(::GetWindowLongW(row.control, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
        }
    }
    EXPECT_TRUE(::GetWindowLongW(C().directoryEdit, GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(::SendMessageW(C().logEdit, EM_GETLIMITTEXT, 0, 0), 0x400000);
    EXPECT_FALSE(Enabled(C().copyLogButton));
    EXPECT_EQ(::GetFocus(), C().primaryButton);
    EXPECT_NE(C().folderIcon, nullptr);
    // The stock folder icon on the information card.
    int folderPixels = 0;
    ::RedrawWindow(C().contentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(C().contentWindow);
    for (int y = Scale(255); y < Scale(285); ++y) {
        for (int x = Scale(52); x < Scale(82); ++x) folderPixels += ::GetPixel(dc, x, y) != RGB(244, 248, 255) ? 1 : 0;
    }
    ::ReleaseDC(C().contentWindow, dc);
    EXPECT_GT(folderPixels, 100);
    EXPECT_EQ(::GetWindowLongW(C().mainWindow, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
}

// Where the keyboard focus went once the focused button was disabled while busy differs between
// Windows and Wine; taken away here, so that only the window's own choice can bring it back.
void FocusNowhere() {
    ::SetFocus(nullptr);
    ASSERT_EQ(::GetFocus(), nullptr);
}

TEST_F(InstallerWindowTest, ElevatedGatewayOpensLargeAndInspectsAtOnce) {
    settings.elevatedInstance = true;
    OpenWindow();
    EXPECT_EQ(ClientSize(C().mainWindow).cx, Scale(960));
    EXPECT_EQ(ClientSize(C().mainWindow).cy, Scale(740));
    EXPECT_EQ(inspectionsStarted, 1);
    EXPECT_TRUE(UiState().busy);
    EXPECT_EQ(Text(C().statusLabel), L"正在检查安装与配置…");
    EXPECT_EQ(Text(C().primaryButton), L"正在检查…");
    EXPECT_FALSE(Enabled(C().primaryButton));
    EXPECT_FALSE(Enabled(C().cancelButton));
    // Close refused while busy, by the close box and by the cancel button.
    ::SendMessageW(C().mainWindow, WM_CLOSE, 0, 0);
    Click(C().cancelButton);
    EXPECT_TRUE(::IsWindow(C().mainWindow));
    // Inspecting: the bar is drawn but stands still, no timer runs.
    const int before = BusySegmentLeft();
    EXPECT_GE(before, 0);
    PumpFor(200);
    EXPECT_EQ(BusySegmentLeft(), before);
    // A second start while busy does nothing.
    Click(C().primaryButton);
    EXPECT_EQ(inspectionsStarted, 1);

    // The inspection fails without a reason: the retry offer in red, with the keyboard focus.
    FocusNowhere();
    ASSERT_TRUE(::PostMessageW(C().mainWindow, WM_APP_CONFIG_READ_FAILED, 0, 0));
    Pump();
    EXPECT_FALSE(UiState().busy);
    EXPECT_EQ(::GetFocus(), C().primaryButton);
    EXPECT_EQ(Text(C().statusLabel), L"无法完成配置检查，请重试。");
    EXPECT_EQ(Text(C().primaryButton), L"重试检测");
    EXPECT_TRUE(Enabled(C().primaryButton));
    EXPECT_EQ(StaticTextColour(C().statusLabel), RGB(185, 28, 28));
    // The primary button retries the inspection, not an installation.
    Click(C().primaryButton);
    EXPECT_EQ(inspectionsStarted, 2);
    EXPECT_TRUE(installJobs.empty());
    PostPayload(WM_APP_CONFIG_READ_FAILED, std::make_unique<std::wstring>(L"网关说不行"));
    Pump();
    EXPECT_EQ(Text(C().statusLabel), L"网关说不行");
}

TEST_F(InstallerWindowTest, ConfigReadShowsTheFormAndAMalformedOneOffersARetry) {
    settings.elevatedInstance = true;
    OpenWindow();
    FocusNowhere();
    PostPayload(WM_APP_CONFIG_READ, std::make_unique<JsonValue>(MakeObject()));
    Pump();
    EXPECT_FALSE(UiState().busy);
    EXPECT_EQ(::GetFocus(), C().primaryButton);
    EXPECT_FALSE(UiState().configRead);
    EXPECT_TRUE(UiState().configCheckFailed);
    EXPECT_EQ(Text(C().primaryButton), L"重试检测");
    EXPECT_EQ(Text(C().statusLabel), L"无法读取配置，请重试检测。");

    Click(C().primaryButton);
    FocusNowhere();
    PostPayload(WM_APP_CONFIG_READ, std::make_unique<JsonValue>(testing::ValidReadResponse()));
    Pump();
    EXPECT_TRUE(UiState().configRead);
    EXPECT_EQ(::GetFocus(), FormControls().gatewayNameEdit) << "the form's first field";
    EXPECT_FALSE(UiState().configCheckFailed);
    EXPECT_TRUE(IsConfigFormShown());
    EXPECT_EQ(Text(C().titleLabel), L"配置网关");
    EXPECT_EQ(Text(C().statusLabel), L"配置已读取");
    EXPECT_EQ(Text(C().primaryButton), L"安装并应用");
    EXPECT_EQ(Text(C().subtitleLabel), L"检测安装  →  配置参数  →  安装验证  →  完成");
    EXPECT_EQ(StaticTextColour(C().statusLabel), RGB(85, 101, 125));
    // The primary button moves into the footer; the page controls hide.
    EXPECT_EQ(::GetParent(C().primaryButton), C().mainWindow);
    RECT client{};
    ::GetClientRect(C().mainWindow, &client);
    const int footerTop = client.bottom - Scale(88);
    const PixelRect primary = FooterPrimaryButton(client.right, footerTop, C().dpi);
    ExpectRect(C().primaryButton, RECT{primary.x, primary.y, primary.x + primary.w, primary.y + primary.h});
    const PixelRect cancel = FooterCancelButton(client.right, footerTop, C().dpi, true);
    ExpectRect(C().cancelButton, RECT{cancel.x, cancel.y, cancel.x + cancel.w, cancel.y + cancel.h});
    for (HWND hidden : {C().locationCaption, C().locationPath, C().optionsToggle, C().changeButton}) {
        EXPECT_FALSE(Visible(hidden));
    }
    EXPECT_TRUE(Visible(C().logToggle));
    EXPECT_EQ(ClientSize(C().contentWindow).cy, footerTop);

    // The validation refuses the request: back to the form, reason in red.
    Seams().readConfigForm = [](const ConfigSnapshot&, std::string& patch) { patch = "{\"secret\":1}"; };
    Click(C().primaryButton);
    ASSERT_EQ(installJobs.size(), 1u);
    EXPECT_TRUE(installJobs[0].configRead);
    EXPECT_EQ(*installJobs[0].pendingConfigPatch, "{\"secret\":1}");
    EXPECT_EQ(Text(C().primaryButton), L"正在安装…");
    FocusNowhere();
    PostPayload(WM_APP_CONFIG_REJECTED, std::make_unique<std::wstring>(L"端口被占用"));
    Pump();
    EXPECT_FALSE(UiState().busy);
    EXPECT_EQ(::GetFocus(), FormControls().gatewayNameEdit) << "back to the form's first field";
    EXPECT_TRUE(IsConfigFormShown());
    EXPECT_EQ(Text(C().statusLabel), L"端口被占用");
    EXPECT_EQ(Text(C().primaryButton), L"安装并应用");
    EXPECT_EQ(StaticTextColour(C().statusLabel), RGB(185, 28, 28));
    // Closing wipes the change request.
    ::SendMessageW(C().mainWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(UiState().pendingConfigPatch.empty());
    EXPECT_EQ(C().mainWindow, nullptr);
}

TEST_F(InstallerWindowTest, AFailedFormCheckShowsTheReasonAndStaysIdle) {
    OpenElevatedWindowWithForm();
    Seams().readConfigForm = [](const ConfigSnapshot&, std::string&) { throw std::runtime_error("端口必须是数字"); };
    FocusNowhere();
    Click(C().primaryButton);
    EXPECT_TRUE(installJobs.empty());
    EXPECT_FALSE(UiState().busy);
    EXPECT_EQ(::GetFocus(), FormControls().gatewayNameEdit);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, L"端口必须是数字");
    EXPECT_EQ(messageBoxes[0].caption, L"尚未开始安装");
    EXPECT_EQ(messageBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(Enabled(C().primaryButton));
    EXPECT_TRUE(Enabled(C().cancelButton));
}

// A key as the message loop meets it: to the focused control, through the loop's own handling.
void PressKey(WPARAM key) {
    MSG message{::GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    if (!PreTranslateWindowMessage(message)) ::DispatchMessageW(&message);
}

TEST_F(InstallerWindowTest, ReturnPressesTheFocusedButtonOrTheFormsPrimaryButtonAndEscapeCancels) {
    OpenElevatedWindowWithForm();
    ASSERT_TRUE(IsConfigFormShown());
    const ConfigFormControls& form = FormControls();
    // Nothing happens where Return has no meaning: a check box, the log.
    for (HWND quiet : {form.remoteDesktopCheck, C().logEdit}) {
        ::SetFocus(quiet);
        PressKey(VK_RETURN);
        Pump();
        EXPECT_TRUE(installJobs.empty());
    }
    // In a field of the form it is "安装并应用", with the form's checks.
    ::SetFocus(form.gatewayNameEdit);
    PressKey(VK_RETURN);
    Pump();
    ASSERT_EQ(installJobs.size(), 1u);
    EXPECT_TRUE(UiState().busy);
    // While busy, "取消" is disabled, and so is Escape.
    PressKey(VK_ESCAPE);
    Pump();
    EXPECT_TRUE(::IsWindow(C().mainWindow));

    PostDone(0);
    Pump();
    ASSERT_EQ(Text(C().primaryButton), L"完成");
    ::SetFocus(C().primaryButton);
    PressKey(VK_RETURN);
    Pump();
    EXPECT_EQ(C().mainWindow, nullptr) << "Return on 完成 closes the window as its click does";
}

// Tab follows the reading order of what is visible, at one and two columns alike: the fields
// (the locked server and administrator fields are skipped), the switches, the advanced toggle and
// rows, the log toggle, then the footer.
TEST_F(InstallerWindowTest, TabFollowsTheFormsReadingOrder) {
    OpenElevatedWindowWithForm();
    ASSERT_TRUE(IsConfigFormShown());
    const ConfigFormControls& form = FormControls();
    Click(form.advancedToggle);
    Pump();
    const std::vector<HWND> reading = {form.gatewayNameEdit, form.directPortEdit,    form.uplinkCombo,
                                       form.deviceCombo,     form.remoteDesktopCheck, form.fileAccessCheck,
                                       form.advancedToggle,  form.serverKeyEdit,      form.uplinkDnsEdit,
                                       C().logToggle,        C().primaryButton,       C().cancelButton};
    for (int width : {960, 640}) {
        SCOPED_TRACE(width);
        RECT window{};
        ::GetWindowRect(C().mainWindow, &window);
        ::SetWindowPos(C().mainWindow, nullptr, 0, 0, Scale(width), window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        RECT name{}, admin{};
        ::GetWindowRect(form.gatewayNameEdit, &name);
        ::GetWindowRect(form.adminUserEdit, &admin);
        EXPECT_EQ(admin.left > name.left, width == 960) << "the columns this width should have";
        ::SetFocus(reading.front());
        std::vector<HWND> visited = {::GetFocus()};
        for (std::size_t i = 0; i < reading.size(); ++i) {
            PressKey(VK_TAB);
            visited.push_back(::GetFocus());
        }
        std::vector<HWND> expected = reading;
        expected.push_back(reading.front());
        EXPECT_EQ(visited, expected);
        // Shift+Tab goes back the same way.
        ::SetFocus(reading.front());
        MSG shiftTab{::GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_SHIFT] = 0x80;
        ::SetKeyboardState(keys);
        PreTranslateWindowMessage(shiftTab);
        keys[VK_SHIFT] = 0;
        ::SetKeyboardState(keys);
        EXPECT_EQ(::GetFocus(), reading.back());
    }
}

TEST_F(InstallerWindowTest, EscapeDoesWhatCancelDoes) {
    OpenWindow();
    ::SetFocus(C().primaryButton);
    PressKey(VK_ESCAPE);
    Pump();
    EXPECT_EQ(C().mainWindow, nullptr);
}

// The wheel over a closed list or a field scrolls the form by a notch, exactly as over the page,
// and changes no setting.
TEST_F(InstallerWindowTest, TheWheelOverAFormControlScrollsTheFormAndChangesNothing) {
    OpenElevatedWindowWithForm();
    ASSERT_TRUE(IsConfigFormShown());
    const ConfigFormControls& form = FormControls();
    // A notch over the page itself (84 DIP, or less where the form ends).
    ::SendMessageW(C().contentWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    const int notch = UiState().scrollOffset;
    EXPECT_GT(notch, 0);
    EXPECT_LE(notch, Scale(84));
    for (HWND control : {form.uplinkCombo, form.deviceCombo, form.gatewayNameEdit, form.directPortEdit}) {
        SCOPED_TRACE(ClassOf(control));
        ::SendMessageW(C().contentWindow, WM_VSCROLL, SB_TOP, 0);
        const LRESULT selection = ::SendMessageW(form.uplinkCombo, CB_GETCURSEL, 0, 0);
        const LRESULT device = ::SendMessageW(form.deviceCombo, CB_GETCURSEL, 0, 0);
        MSG wheel{control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0, 0, {}};
        EXPECT_TRUE(PreTranslateWindowMessage(wheel));
        EXPECT_EQ(UiState().scrollOffset, notch);
        EXPECT_EQ(::SendMessageW(form.uplinkCombo, CB_GETCURSEL, 0, 0), selection);
        EXPECT_EQ(::SendMessageW(form.deviceCombo, CB_GETCURSEL, 0, 0), device);
    }
}

TEST_F(InstallerWindowTest, AnInspectionThatCannotStartIsReportedAndLeavesTheWindowIdle) {
    settings.elevatedInstance = true;
    Seams().launchConfigInspection = [](HWND) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    OpenWindow();
    EXPECT_FALSE(UiState().busy);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].caption, L"尚未开始安装");
    EXPECT_TRUE(Enabled(C().primaryButton));
    EXPECT_TRUE(Enabled(C().cancelButton));
    EXPECT_EQ(Text(C().primaryButton), L"继续配置");
    Seams().isProcessElevated = [] { return false; };
    Click(C().primaryButton);
    ASSERT_EQ(messageBoxes.size(), 2u);
    EXPECT_EQ(messageBoxes[1].text, L"Windows administrator authorization is required before configuration");
    EXPECT_FALSE(UiState().busy);
}

TEST_F(InstallerWindowTest, ElevatedUninstallConfirmsThenRunsWithTheBusyBarMoving) {
    settings.elevatedInstance = true;
    settings.uninstallMode = true;
    settings.installDirectory = L"D:\\Kavoru";
    settings.waitParentProcessId = 77;
    settings.originalUninstallerPath = L"D:\\Kavoru\\Uninstall.exe";
    messageBoxAnswer = IDNO;
    OpenWindow();
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].caption, L"确认卸载");
    EXPECT_EQ(messageBoxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_TRUE(installJobs.empty());
    EXPECT_FALSE(UiState().busy);
    EXPECT_EQ(Text(C().mainWindow), L"Kavoru 卸载程序");
    EXPECT_EQ(Text(C().primaryButton), L"立即卸载");
    EXPECT_EQ(ClientSize(C().mainWindow).cx, Scale(640));

    messageBoxAnswer = IDYES;
    Click(C().primaryButton);
    ASSERT_EQ(installJobs.size(), 1u);
    const InstallJob& job = installJobs[0];
    const auto* report = dynamic_cast<const WindowReport*>(job.report.get());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->window(), C().mainWindow);
    EXPECT_TRUE(job.uninstallMode);
    EXPECT_EQ(job.installDirectory, L"D:\\Kavoru");
    EXPECT_EQ(job.waitParentProcessId, 77u);
    EXPECT_EQ(job.originalUninstallerPath, L"D:\\Kavoru\\Uninstall.exe");
    EXPECT_EQ(job.configApplied, &UiState().configApplied);
    EXPECT_TRUE(UiState().busy);
    EXPECT_EQ(Text(C().primaryButton), L"正在卸载…");
    EXPECT_EQ(Text(C().statusLabel), L"正在卸载，请等待…");
    EXPECT_FALSE(Enabled(C().primaryButton));
    EXPECT_FALSE(Enabled(C().directoryEdit));
    EXPECT_FALSE(Enabled(C().cancelButton));
    // A second click while busy does nothing.
    Click(C().primaryButton);
    EXPECT_EQ(installJobs.size(), 1u);
    // The disabled primary button: white text on RGB(127,158,226).
    EXPECT_EQ(ButtonPixel(C().primaryButton, ODS_DISABLED, Scale(12), Scale(21)), RGB(127, 158, 226));
    // Timer 10 moves the segment while running.
    const int before = BusySegmentLeft();
    EXPECT_GE(before, 0);
    PumpFor(300);
    EXPECT_NE(BusySegmentLeft(), before);
    EXPECT_GT(UiState().animationFrame, 0);

    const struct {
        WPARAM phase;
        const wchar_t* text;
    } phases[] = {{0, L"正在解压并校验安装文件，请稍候…"}, {1, L"正在卸载程序，保留用户数据…"}, {2, L"正在校验配置…"}};
    for (const auto& phase : phases) {
        ::PostMessageW(C().mainWindow, WM_APP_PHASE, phase.phase, 0);
        Pump();
        EXPECT_EQ(Text(C().statusLabel), phase.text);
    }
    PostDone(0);
    Pump();
    EXPECT_EQ(Text(C().titleLabel), L"卸载完成");
    EXPECT_EQ(Text(C().statusLabel), L"卸载已完成，用户数据已保留。");
    EXPECT_EQ(Text(C().primaryButton), L"完成");
    EXPECT_EQ(managementPageRequests, 0);
    EXPECT_EQ(StaticTextColour(C().statusLabel), RGB(21, 128, 61));
}

TEST_F(InstallerWindowTest, AWorkersEndingThatMeetsAFullQueueStillFinishesTheWindowWhichThenCloses) {
    settings.elevatedInstance = true;
    settings.uninstallMode = true;
    settings.installDirectory = L"D:\\Kavoru";
    // No registered uninstaller: the real worker, on its own thread, ends at once with its error
    // line and its final message.
    settings.originalUninstallerPath.clear();
    Seams().launchInstallWorker = [](InstallJob job) { LaunchInstallWorkerThread(std::move(job)); };
    messageBoxAnswer = IDYES;
    constexpr int kRefusals = 30;
    test::FailingPosts full(kRefusals, WM_APP_OPERATION_DONE);
    OpenWindow();
    const HWND window = C().mainWindow;
    ASSERT_TRUE(UiState().busy);
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(::IsWindow(window)) << "a busy window refuses to close";

    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (!UiState().finished && ::GetTickCount64() < deadline) {
        Pump();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    ASSERT_TRUE(UiState().finished) << "the final message never arrived";
    EXPECT_EQ(test::FailingPosts::RefusedOf(WM_APP_OPERATION_DONE), kRefusals);
    EXPECT_FALSE(UiState().busy);
    EXPECT_NE(UiState().logText.find(L"ERROR: Only ordinary absolute local Windows paths are supported\n"),
              std::wstring::npos)
        << UiState().logText;
    EXPECT_EQ(Text(C().titleLabel), L"操作未完成");
    EXPECT_EQ(Text(C().primaryButton), L"关闭");
    Click(C().primaryButton);
    EXPECT_FALSE(::IsWindow(window));
}

TEST_F(InstallerWindowTest, ASuccessfulGatewayInstallationOpensTheManagementPageOnce) {
    OpenElevatedWindowWithForm();
    Seams().readConfigForm = [](const ConfigSnapshot&, std::string&) {};
    Click(C().primaryButton);
    UiState().configApplied = true;
    PostLog(L"Install finished\n");
    PostDone(0);
    Pump();
    EXPECT_EQ(managementPageRequests, 1);
    EXPECT_TRUE(UiState().adminPageOpened);
    EXPECT_EQ(Text(C().titleLabel), L"安装完成");
    EXPECT_EQ(Text(C().subtitleLabel), L"Kavoru 工业网关");
    EXPECT_EQ(Text(C().statusLabel), L"安装已完成，已请求打开管理页。未出现可重试或复制地址。");
    EXPECT_EQ(UiState().logText,
              L"Install finished\nManagement-page open requested in the interactive desktop; browser display is not verified.\n");
    EXPECT_EQ(Text(C().locationCaption), L"本机管理地址");
    EXPECT_EQ(Text(C().locationPath), L"http://127.0.0.1:20709/#/admin");
    EXPECT_EQ(Text(C().changeButton), L"复制地址");
    EXPECT_TRUE(Visible(C().changeButton));
    EXPECT_EQ(Text(C().optionsToggle), L"打开管理页面");
    EXPECT_FALSE(Visible(C().cancelButton));
    EXPECT_EQ(::GetParent(C().primaryButton), C().contentWindow);
    EXPECT_EQ(Text(C().primaryButton), L"完成");
    EXPECT_TRUE(Enabled(C().primaryButton));
    // The page shows the system information icon (a blue disc) instead of the application icon.
    EXPECT_GT(IconPixels([](COLORREF c) { return GetBValue(c) > 150 && GetRValue(c) < 120; }), 200);
    EXPECT_EQ(IconPixels([](COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100; }), 0);

    // A second automatic request does nothing; the button asks again on every press.
    ::PostMessageW(C().mainWindow, WM_APP_OPEN_ADMIN_PAGE, 0, 0);
    Pump();
    EXPECT_EQ(managementPageRequests, 1);
    Seams().runInInteractiveDesktop = [](const std::wstring&) { throw std::runtime_error("Interactive desktop shell is unavailable"); };
    Click(C().optionsToggle);
    Pump();
    EXPECT_EQ(Text(C().statusLabel), L"安装已完成，管理页未能自动打开。请重试或复制地址。");
    EXPECT_NE(UiState().logText.find(
                  L"Management-page open failed; installation remains complete: Interactive desktop shell is unavailable\n"),
              std::wstring::npos);

    Click(C().changeButton);
    EXPECT_EQ(Text(C().changeButton), L"已复制");
    EXPECT_EQ(ClipboardText(), L"http://127.0.0.1:20709/#/admin");

    Click(C().primaryButton);
    EXPECT_EQ(C().mainWindow, nullptr);
}

TEST_F(InstallerWindowTest, AFailedInstallationSummarisesTheLogInRedWithTheErrorIcon) {
    settings.elevatedInstance = true;
    settings.uninstallMode = true;
    messageBoxAnswer = IDYES;
    OpenWindow();
    PostLog(L"ERROR: Another product installation is in progress\n");
    PostLog(L"ERROR: SHA256 mismatch for payload\\a.dll\n");
    PostDone(1);
    Pump();
    EXPECT_EQ(Text(C().statusLabel), L"安装文件校验失败。请重新获取完整安装包后重试。");
    EXPECT_EQ(Text(C().titleLabel), L"操作未完成");
    EXPECT_EQ(Text(C().primaryButton), L"关闭");
    EXPECT_EQ(StaticTextColour(C().statusLabel), RGB(185, 28, 28));
    EXPECT_TRUE(UiState().logExpanded);
    EXPECT_TRUE(Visible(C().logEdit));
    EXPECT_FALSE(Visible(C().cancelButton));
    EXPECT_TRUE(Enabled(C().copyLogButton));
    // The system error icon (a red disc) replaces the application icon.
    UiState().scrollOffset = 0;
    LayoutWindow();
    EXPECT_GT(IconPixels([](COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100; }), 200);
}

TEST_F(InstallerWindowTest, LogKeepsTheNewestCharactersAndCopies) {
    OpenWindow();
    Click(C().copyLogButton);  // empty log: nothing
    EXPECT_TRUE(messageBoxes.empty());
    PostLog(L"first line\n");
    PostLog(L"第二行\n");
    Pump();
    EXPECT_EQ(Text(C().logEdit), L"first line\n第二行\n");
    EXPECT_TRUE(Enabled(C().copyLogButton));
    Click(C().copyLogButton);
    EXPECT_EQ(Text(C().copyLogButton), L"已复制");
    EXPECT_EQ(ClipboardText(), L"first line\n第二行\n");
    PostLog(L"third\n");
    Pump();
    EXPECT_EQ(Text(C().copyLogButton), L"复制日志");
    // A child's zero byte does not end the view, and lines queued faster than the window handles
    // them (taken in batches) all arrive in order.
    PostLog(std::wstring(L"nul\0byte\n", 9));
    std::wstring expected = L"first line\n第二行\nthird\nnul\uFFFDbyte\n";
    for (int i = 0; i < 2500; ++i) {
        PostLog(std::to_wstring(i) + L"\n");
        expected += std::to_wstring(i) + L"\n";
    }
    Pump();
    EXPECT_EQ(UiState().logText, expected);
    EXPECT_EQ(Text(C().logEdit), expected);

    // A busy clipboard (held open by another thread): the message box, and no text changes.
    HANDLE opened = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const BOOL open = ::OpenClipboard(nullptr);
        ::SetEvent(opened);
        ::WaitForSingleObject(release, 10000);
        if (open) ::CloseClipboard();
    });
    ::WaitForSingleObject(opened, 10000);
    Click(C().copyLogButton);
    ::SetEvent(release);
    holder.join();
    ::CloseHandle(opened);
    ::CloseHandle(release);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, L"剪贴板正忙，请稍后再试。");
    EXPECT_EQ(messageBoxes[0].caption, L"无法复制日志");
    EXPECT_EQ(messageBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(Text(C().copyLogButton), L"复制日志");

    // The cap: exactly the newest 4,194,304 characters remain, in the state and in the view.
    std::wstring big;
    while (big.size() < kLogCapacity - 10) big += std::wstring(78, L'x') + L"\r\n";
    big.resize(kLogCapacity - 10);
    big[0] = L'A';
    const auto started = std::chrono::steady_clock::now();
    PostLog(big);
    PostLog(L"0123456789abcdefghij");
    Pump();
    const std::wstring& log = UiState().logText;
    ASSERT_EQ(log.size(), kLogCapacity);
    EXPECT_EQ(log.substr(log.size() - 20), L"0123456789abcdefghij");
    EXPECT_NE(log.front(), L'A');
    EXPECT_EQ(static_cast<std::size_t>(::GetWindowTextLengthW(C().logEdit)), kLogCapacity);
    EXPECT_EQ(Text(C().logEdit), log);
    std::printf("log cap case: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - started).count()));
}

// The log view breaks lines at LF: Windows 10 1809 and later read the style back; where the
// control does not take it, the view shows CR LF and the log, the clipboard and the driver's text
// of the log keep LF.
TEST_F(InstallerWindowTest, TheLogViewBreaksLinesAtLineFeeds) {
    OpenWindow();
    const auto style = static_cast<DWORD>(::SendMessageW(C().logEdit, kEditGetExtendedStyle, 0, 0));
    PostLog(L"first\n");
    PostLog(L"second\r\n");
    Pump();
    if ((style & kEditAllowEolAll) == kEditAllowEolAll) {
        EXPECT_FALSE(C().logViewCrLf);
        EXPECT_EQ(Text(C().logEdit), L"first\nsecond\r\n");
    } else if (IsWinePlatform()) {
        EXPECT_FALSE(C().logViewCrLf) << "Wine's edit control breaks lines at LF by itself";
        EXPECT_EQ(Text(C().logEdit), L"first\nsecond\r\n");
    } else {
        EXPECT_TRUE(C().logViewCrLf) << "a Windows edit control without the style";
        EXPECT_EQ(Text(C().logEdit), L"first\r\nsecond\r\n");
    }
    EXPECT_EQ(UiState().logText, L"first\nsecond\r\n");

    // The CR LF view itself, on an edit control of its own: extended piece by piece, a CR at the
    // end of one piece and its LF in the next stay one line end, and a trim sets the whole text.
    HWND view = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE | ES_READONLY, 0, 0, 200, 100,
                                  C().contentWindow, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    std::wstring log;
    for (const wchar_t* piece : {L"a\n", L"b\r", L"\nc\n\n"}) {
        const std::size_t previous = log.size();
        log += piece;
        ExtendLogView(view, true, log, previous, false);
    }
    EXPECT_EQ(Text(view), L"a\r\nb\r\nc\r\n\r\n");
    ExtendLogView(view, true, L"\nz\n", 0, true);
    EXPECT_EQ(Text(view), L"\r\nz\r\n");
    ::DestroyWindow(view);
}

// Windows 10 1809 and later take ES_EX_ALLOWEOL_ALL and read it back, so the view keeps LF there too.
TEST_F(InstallerWindowTest, TheLogViewKeepsLineFeedsWhereTheControlTakesTheStyle) {
    if (IsWinePlatform()) {
        GTEST_SKIP() << "Wine's edit control does not answer EM_GETEXTENDEDSTYLE: the style is read back on Windows";
    }
    OpenWindow();
    const auto style = static_cast<DWORD>(::SendMessageW(C().logEdit, kEditGetExtendedStyle, 0, 0));
    EXPECT_EQ(style & kEditAllowEolAll, kEditAllowEolAll);
    PostLog(L"first\n");
    Pump();
    EXPECT_FALSE(C().logViewCrLf);
    EXPECT_EQ(Text(C().logEdit), L"first\n");
}

TEST_F(InstallerWindowTest, PageLayoutForEverySectionCombinationAndScrolling) {
    OpenWindow();
    const struct {
        bool options, log;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + std::to_string(c.log));
        UiState().optionsExpanded = c.options;
        UiState().logExpanded = c.log;
        UiState().scrollOffset = 0;
        LayoutWindow();
        Pump();
        RECT client{};
        ::GetClientRect(C().contentWindow, &client);
        PageInputs in;
        in.width = ::MulDiv(client.right, 96, C().dpi);
        in.optionsExpanded = c.options;
        in.logExpanded = c.log;
        const PageLayout p = ComputePageLayout(in);
        ExpectRect(C().titleLabel, PixelsOf(p.title));
        ExpectRect(C().primaryButton, PixelsOf(p.primaryButton));
        ExpectRect(C().optionsToggle, PixelsOf(p.optionsToggle));
        ExpectRect(C().logCaption, PixelsOf(p.logCaption));
        ExpectRect(C().logEdit, PixelsOf(p.logEdit));
        EXPECT_EQ(Layout().contentHeight, PageContentHeight(c.options, c.log));
        EXPECT_EQ(Visible(C().directoryEdit), c.options);
        EXPECT_EQ(Visible(C().logEdit), c.log);
        EXPECT_FALSE(Visible(C().browseButton));
        EXPECT_EQ(Text(C().optionsToggle), c.options ? L"收起安装选项" : L"安装选项");
        EXPECT_EQ(Text(C().logToggle), c.log ? L"收起详细日志" : L"查看详细日志");
        // Scroll range and clamping: beyond the end stops at content minus page.
        const int page = Layout().footerTop;
        const int content = Scale(Layout().contentHeight);
        UiState().scrollOffset = 100000;
        LayoutWindow();
        EXPECT_EQ(UiState().scrollOffset, std::max(content - page, 0));
        SCROLLINFO info{sizeof(info), SIF_ALL};
        ::GetScrollInfo(C().contentWindow, SB_VERT, &info);
        EXPECT_EQ(info.nMax, content - 1);
        EXPECT_EQ(static_cast<int>(info.nPage), page);
        EXPECT_EQ(info.nPos, UiState().scrollOffset);
        if (UiState().scrollOffset > 0) {
            const RECT title = RectInParent(C().titleLabel);
            EXPECT_EQ(title.top, Scale(116) - UiState().scrollOffset);
        }
    }
}

TEST_F(InstallerWindowTest, TogglesScrollSectionsIntoViewAndBackToTheTop) {
    OpenWindow();
    Click(C().logToggle);
    EXPECT_TRUE(UiState().logExpanded);
    RECT client{};
    ::GetClientRect(C().contentWindow, &client);
    const RECT log = RectInParent(C().logEdit);
    EXPECT_EQ(log.bottom, client.bottom - Scale(8));  // brought into view with the 8 DIP margin
    Click(C().optionsToggle);
    EXPECT_TRUE(UiState().optionsExpanded);
    EXPECT_TRUE(Visible(C().directoryEdit));
    Click(C().logToggle);
    EXPECT_FALSE(UiState().logExpanded);
    EXPECT_EQ(UiState().scrollOffset, 0);
    Click(C().optionsToggle);
    EXPECT_EQ(UiState().scrollOffset, 0);

    // Scroll bar requests and a wheel notch on the full page.
    UiState().optionsExpanded = UiState().logExpanded = true;
    LayoutWindow();
    ::SendMessageW(C().contentWindow, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(UiState().scrollOffset, Scale(758) - Layout().footerTop);
    ::SendMessageW(C().contentWindow, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(UiState().scrollOffset, Scale(758) - Layout().footerTop - Scale(28));
    ::SendMessageW(C().contentWindow, WM_VSCROLL, SB_ENDSCROLL, 0);
    EXPECT_EQ(UiState().scrollOffset, Scale(758) - Layout().footerTop - Scale(28));
    ::SendMessageW(C().contentWindow, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(UiState().scrollOffset, 0);
    ::SendMessageW(C().contentWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(UiState().scrollOffset, Scale(84));
    ::SendMessageW(C().contentWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 3), 0);
    EXPECT_EQ(UiState().scrollOffset, 0);
}

TEST_F(InstallerWindowTest, DpiChangeRescalesFontsWindowAndTheWheelNotch) {
    OpenWindow();
    UiState().optionsExpanded = UiState().logExpanded = true;
    LayoutWindow();
    UiState().scrollOffset = 40;
    LayoutWindow();
    const HFONT oldBody = C().bodyFont;
    RECT suggested{50, 40, 1000, 900};
    ::SendMessageW(C().mainWindow, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Pump();
    EXPECT_EQ(C().dpi, 144);
    EXPECT_EQ(::GetObjectType(oldBody), 0u);  // the previous fonts are deleted
    LOGFONTW body{};
    ::GetObjectW(C().bodyFont, sizeof(body), &body);
    EXPECT_EQ(body.lfHeight, -23);
    // The 640 x 480 client becomes 960 x 720 pixels before the frame is added for 144 DPI. (Wine
    // keeps drawing the frame at the system DPI, so the client itself is not compared.)
    RECT expected{0, 0, 960, 720};
    if (User32().adjustWindowRectExForDpi != nullptr) {
        User32().adjustWindowRectExForDpi(&expected, kMainWindowStyle, FALSE, 0, 144);
    } else {
        ::AdjustWindowRectEx(&expected, kMainWindowStyle, FALSE, 0);
    }
    RECT window{};
    ::GetWindowRect(C().mainWindow, &window);
    EXPECT_EQ(window.right - window.left, expected.right - expected.left);
    EXPECT_EQ(window.bottom - window.top, expected.bottom - expected.top);
    EXPECT_EQ(window.left, 50);
    EXPECT_EQ(window.top, 40);
    EXPECT_EQ(UiState().scrollOffset, 60);
    ::SendMessageW(C().contentWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(UiState().scrollOffset, 60 + 126);
    const RECT title = RectInParent(C().titleLabel);
    EXPECT_EQ(title.top, 174 - 186);
    EXPECT_EQ(title.bottom - title.top, 60);
}

TEST_F(InstallerWindowTest, AWorkAreaSmallerThanTheWindowShrinksIt) {
    Seams().workArea = [](HWND) { return std::optional<RECT>(RECT{100, 50, 600, 450}); };
    settings.elevatedInstance = true;
    Seams().launchConfigInspection = [](HWND) {};
    OpenWindow();
    RECT window{};
    ::GetWindowRect(C().mainWindow, &window);
    EXPECT_EQ(window.right - window.left, 476);
    EXPECT_EQ(window.bottom - window.top, 376);
    EXPECT_EQ(window.left, 112);
    EXPECT_EQ(window.top, 62);
}

TEST_F(InstallerWindowTest, PrimaryButtonAndFooterPixels) {
    OpenWindow();
    const int x = Scale(12);
    const int y = Scale(21);
    EXPECT_EQ(ButtonPixel(C().primaryButton, 0, x, y), RGB(37, 99, 235));
    EXPECT_EQ(ButtonPixel(C().primaryButton, ODS_SELECTED, x, y), RGB(29, 78, 216));
    ::SetPropW(C().primaryButton, L"KavoruHover", reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(ButtonPixel(C().primaryButton, 0, x, y), RGB(30, 86, 218));
    ::RemovePropW(C().primaryButton, L"KavoruHover");
    // The keyboard focus is a solid ring: white inside the blue button, blue around a link.
    RECT primary{};
    ::GetClientRect(C().primaryButton, &primary);
    EXPECT_EQ(ButtonPixel(C().primaryButton, ODS_FOCUS, Scale(3), primary.bottom / 2), RGB(255, 255, 255));
    EXPECT_EQ(ButtonPixel(C().primaryButton, 0, Scale(3), primary.bottom / 2), RGB(37, 99, 235));
    RECT toggle{};
    ::GetClientRect(C().logToggle, &toggle);
    EXPECT_EQ(ButtonPixel(C().logToggle, ODS_FOCUS, Scale(3), toggle.bottom / 2), RGB(37, 99, 235));
    // A link toggle draws no shape until hovered.
    EXPECT_EQ(ButtonPixel(C().logToggle, 0, Scale(6), Scale(16)), RGB(255, 255, 255));
    ::SendMessageW(C().logToggle, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_NE(::GetPropW(C().logToggle, L"KavoruHover"), nullptr);
    EXPECT_EQ(ButtonPixel(C().logToggle, 0, Scale(6), Scale(16)), RGB(237, 242, 250));
    ::SendMessageW(C().logToggle, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(::GetPropW(C().logToggle, L"KavoruHover"), nullptr);
    // The cancel button sits on the footer band with a plain border.
    EXPECT_EQ(ButtonPixel(C().cancelButton, 0, 0, 0), RGB(247, 249, 252));

    RECT client{};
    ::GetClientRect(C().mainWindow, &client);
    const int footerTop = client.bottom - Scale(72);
    EXPECT_EQ(WindowPixel(C().mainWindow, 2, footerTop), RGB(218, 226, 237));
    EXPECT_EQ(WindowPixel(C().mainWindow, 2, footerTop + 3), RGB(247, 249, 252));
    EXPECT_EQ(WindowPixel(C().mainWindow, client.right - 2, client.bottom - 2), RGB(247, 249, 252));
    // The separator between the two toggles and the information card.
    RECT content{};
    ::GetClientRect(C().contentWindow, &content);
    EXPECT_EQ(WindowPixel(C().contentWindow, content.right / 2 - Scale(3), Scale(388)), RGB(213, 222, 235));
    EXPECT_EQ(WindowPixel(C().contentWindow, Scale(40), Scale(298)), RGB(244, 248, 255));
    EXPECT_EQ(StaticTextColour(C().titleLabel), RGB(30, 41, 59));
    EXPECT_EQ(StaticTextColour(C().directoryHint), RGB(85, 101, 125));
}

// A high-contrast theme: the system's colours instead of the window's own, and back when it is
// turned off. Wine keeps no high-contrast setting, so the seam answers for it.
TEST_F(InstallerWindowTest, HighContrastPaintsWithTheSystemColoursAndBackWhenTurnedOff) {
    bool highContrast = true;
    Seams().highContrastOn = [&highContrast] { return highContrast; };
    OpenWindow();
    RECT client{};
    ::GetClientRect(C().mainWindow, &client);
    const int x = Scale(12);
    const int y = Scale(21);
    EXPECT_EQ(ButtonPixel(C().primaryButton, 0, x, y), ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(ButtonPixel(C().cancelButton, 0, 0, 0), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(WindowPixel(C().mainWindow, client.right - 2, client.bottom - 2), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(StaticTextColour(C().titleLabel), ::GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(StaticTextColour(C().directoryHint), ::GetSysColor(COLOR_WINDOWTEXT));

    highContrast = false;
    ::SendMessageW(C().mainWindow, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_EQ(ButtonPixel(C().primaryButton, 0, x, y), RGB(37, 99, 235));
    EXPECT_EQ(WindowPixel(C().mainWindow, client.right - 2, client.bottom - 2), RGB(247, 249, 252));
    EXPECT_EQ(StaticTextColour(C().directoryHint), RGB(85, 101, 125));
}

TEST_F(InstallerWindowTest, FormLayoutSwitchesColumnsBetween760And759) {
    // The gateway role's real form, filled from a read answer.
    ConfigFormControls& form = FormControls();
    settings.elevatedInstance = true;
    OpenWindow();
    ASSERT_NE(form.adminHeader, nullptr);
    PostPayload(WM_APP_CONFIG_READ, std::make_unique<JsonValue>(testing::ValidReadResponse()));
    Pump();
    ASSERT_TRUE(IsConfigFormShown());
    EXPECT_TRUE(Visible(form.adminHeader));
    const bool warnings = ::GetWindowTextLengthW(form.warningsLabel) > 0;
    EXPECT_EQ(Visible(form.warningsLabel), warnings);

    for (int width : {760, 759}) {
        SCOPED_TRACE(width);
        // Size the main window until the content client is exactly `width` DIP wide.
        for (int attempt = 0; attempt < 4; ++attempt) {
            RECT client{};
            ::GetClientRect(C().contentWindow, &client);
            const int delta = Scale(width) - client.right;
            if (delta == 0) break;
            RECT window{};
            ::GetWindowRect(C().mainWindow, &window);
            ::SetWindowPos(C().mainWindow, nullptr, 0, 0, window.right - window.left + delta,
                           window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
            Pump();
        }
        RECT client{};
        ::GetClientRect(C().contentWindow, &client);
        ASSERT_EQ(client.right, Scale(width));
        UiState().scrollOffset = 0;
        LayoutWindow();
        FormInputs in;
        in.width = width;
        in.needsAdministrator = false;  // the fixture's preset applies
        in.warningsShown = warnings;
        const FormLayout f = ComputeFormLayout(in);
        EXPECT_EQ(f.twoColumns, width == 760);
        const int scroll = UiState().scrollOffset;
        const RECT admin = RectInParent(form.adminHeader);
        EXPECT_EQ(admin.left, Scale(width == 760 ? 394 : 28));
        EXPECT_EQ(admin.top, Scale(width == 760 ? 184 : 570) - scroll);
        const RECT device = RectInParent(form.deviceCombo);
        EXPECT_EQ(device.top, Scale(520) - scroll);
        // A drop-down list keeps its closed height as its window and turns the placed height into
        // its open list, which Wine measures in its own way: the placed height is checked by the
        // layout rules' own tests.
        EXPECT_EQ(Layout().contentHeight, f.contentHeight);
        EXPECT_EQ(Layout().logTop, f.logTop);
    }
    LayoutWindow();
    // The preset applies: no password rows, the administrator note instead; advanced rows closed.
    EXPECT_FALSE(Visible(form.adminPasswordEdit));
    EXPECT_TRUE(Visible(form.adminNoteLabel));
    EXPECT_FALSE(Visible(form.serverKeyEdit));
    // Warnings with text and the advanced section opened by its toggle (id 2014), one column.
    ::SetWindowTextW(form.warningsLabel, L"note one");
    ::SendMessageW(C().contentWindow, WM_COMMAND, MAKEWPARAM(kAdvancedToggleId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(form.advancedToggle));
    Pump();
    EXPECT_TRUE(WindowSnapshot().advancedExpanded);
    EXPECT_EQ(Text(form.advancedToggle), L"收起高级设置");
    FormInputs in{759, false, true, true, false};
    const FormLayout f = ComputeFormLayout(in);
    const int scroll = UiState().scrollOffset;
    EXPECT_TRUE(Visible(form.serverKeyEdit));
    EXPECT_TRUE(Visible(form.uplinkDnsEdit));
    EXPECT_TRUE(Visible(form.warningsLabel));
    EXPECT_EQ(RectInParent(form.uplinkDnsEdit).top, Scale(f.uplinkDnsEdit.y) - scroll);
    EXPECT_EQ(RectInParent(form.warningsLabel).top, Scale(f.warnings.y) - scroll);
    EXPECT_EQ(RectInParent(C().logToggle).top, Scale(f.logToggle.y) - scroll);
    EXPECT_EQ(Layout().contentHeight, f.contentHeight);
    // The form's log toggle names what it does next, like the page's.
    Click(C().logToggle);
    EXPECT_TRUE(Visible(C().logEdit));
    EXPECT_EQ(Text(C().logToggle), L"收起详细日志");
    Click(C().logToggle);
    EXPECT_FALSE(Visible(C().logEdit));
    EXPECT_EQ(Text(C().logToggle), L"查看详细日志");
    // While busy the toggle does nothing.
    UiState().busy = true;
    ::SendMessageW(C().contentWindow, WM_COMMAND, MAKEWPARAM(kAdvancedToggleId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(form.advancedToggle));
    EXPECT_TRUE(WindowSnapshot().advancedExpanded);
    UiState().busy = false;
}

TEST_F(InstallerWindowTest, FolderPickerNeverOpensForTheGatewayRole) {
    OpenWindow();
    EXPECT_FALSE(IsLocationEditable());
    Click(C().browseButton);
    Click(C().changeButton);
    EXPECT_TRUE(messageBoxes.empty());
    EXPECT_EQ(Text(C().directoryEdit), L"C:\\Program Files\\Kavoru Gateway");
    EXPECT_EQ(settings.installDirectory, L"C:\\Program Files\\Kavoru Gateway");
}

TEST_F(InstallerWindowTest, RelaunchOutcomesOfTheFirstInstance) {
    OpenWindow();
    std::vector<std::pair<bool, std::wstring>> prepared;
    Seams().prepareRelaunch = [&](bool uninstall, const std::wstring& directory) {
        prepared.emplace_back(uninstall, directory);
        return RelaunchTarget{L"C:\\setup.exe", L"--elevated"};
    };
    Seams().requestRelaunch = [](HWND, const RelaunchTarget&) { return RelaunchOutcome::Declined; };
    Click(C().primaryButton);
    EXPECT_EQ(Text(C().statusLabel), L"已取消管理员授权，尚未开始安装。可再次点击继续。");
    EXPECT_TRUE(messageBoxes.empty());
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].second, L"C:\\Program Files\\Kavoru Gateway");

    Seams().requestRelaunch = [](HWND, const RelaunchTarget&) -> RelaunchOutcome {
        throw std::runtime_error("Request Windows administrator authorization (Windows error 5)");
    };
    Click(C().primaryButton);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, L"Request Windows administrator authorization (Windows error 5)");
    EXPECT_EQ(messageBoxes[0].caption, L"尚未开始安装");
    EXPECT_EQ(Text(C().statusLabel), L"先检查现有配置，再完成安装设置。");
    EXPECT_FALSE(UiState().busy);

    Seams().requestRelaunch = [](HWND, const RelaunchTarget&) { return RelaunchOutcome::Started; };
    Click(C().primaryButton);
    EXPECT_EQ(C().mainWindow, nullptr);
}

}  // namespace
}  // namespace kavoru

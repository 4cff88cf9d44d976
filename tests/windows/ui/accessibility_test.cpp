// The installer window for people who do not see it as it is drawn: what a screen reader reads
// from the owner-drawn buttons and the status line, and the window under a high-contrast theme,
// pictured at 96 DPI (build/screenshots/high-contrast-*.png).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/window_messages.h"
#include "support/test_support.h"
#include "support/window_picture.h"
#include "ui/installer_ui_state.h"
#include "ui/palette.h"
#include "ui/window_seams.h"
#include "window_test_support.h"

namespace kavoru {
namespace {

using test::InstallerWindowTest;

const WindowControls& C() { return Controls(); }

struct AccessibleFacts {
    std::wstring name;
    LONG state = 0;
    LONG role = 0;
};

// What a screen reader asks the system for (oleacc is looked up, not linked: its import library
// and the uuid library both define the interface's id).
AccessibleFacts ReadAccessible(HWND control) {
    using ObjectFromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    static const auto objectFromWindow = reinterpret_cast<ObjectFromWindow>(reinterpret_cast<void*>(
        ::GetProcAddress(::LoadLibraryW(L"oleacc.dll"), "AccessibleObjectFromWindow")));
    AccessibleFacts facts;
    IAccessible* accessible = nullptr;
    if (objectFromWindow == nullptr ||
        FAILED(objectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&accessible)))) {
        return facts;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr) {
        facts.name = name;
        ::SysFreeString(name);
    }
    VARIANT value{};
    if (SUCCEEDED(accessible->get_accState(self, &value)) && value.vt == VT_I4) facts.state = value.lVal;
    if (SUCCEEDED(accessible->get_accRole(self, &value)) && value.vt == VT_I4) facts.role = value.lVal;
    accessible->Release();
    return facts;
}

// The status line's live-region announcements, as a screen reader in this process hears them.
std::vector<HWND>* announcements = nullptr;

void CALLBACK HearEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (event == EVENT_OBJECT_LIVEREGIONCHANGED && object == OBJID_CLIENT && child == CHILDID_SELF &&
        announcements != nullptr) {
        announcements->push_back(window);
    }
}

class ScreenReader {
public:
    ScreenReader() {
        announcements = &heard;
        hook_ = ::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, HearEvent,
                                  ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    }
    ~ScreenReader() {
        if (hook_ != nullptr) ::UnhookWinEvent(hook_);
        announcements = nullptr;
    }
    bool Listening() const { return hook_ != nullptr; }
    std::vector<HWND> heard;

private:
    HWINEVENTHOOK hook_ = nullptr;
};

// A screen reader reads each owner-drawn button by the caption the state shows, written out here:
// compared with the button's own window text, an empty caption would read as "correct".
void ExpectReadAs(const std::vector<std::pair<HWND, std::wstring>>& captions) {
    for (const auto& [button, caption] : captions) {
        SCOPED_TRACE(testing::PrintToString(caption));
        const AccessibleFacts facts = ReadAccessible(button);
        EXPECT_EQ(facts.name, caption);
        EXPECT_EQ((facts.state & STATE_SYSTEM_UNAVAILABLE) != 0, !InstallerWindowTest::Enabled(button));
        // Windows' button proxy reads an owner-drawn button as a push button; Wine's proxy calls
        // every control a client area, so the role can only be read there, not shown here.
        EXPECT_TRUE(facts.role == ROLE_SYSTEM_PUSHBUTTON || facts.role == ROLE_SYSTEM_CLIENT) << facts.role;
    }
}

// From the form: "安装并应用" pressed, the configuration applied and the operation ended well.
void FinishTheInstallationFromTheForm() {
    Seams().readConfigForm = [](const ConfigSnapshot&, std::string&) {};
    InstallerWindowTest::Click(C().primaryButton);
    UiState().configApplied = true;
    ::PostMessageW(C().mainWindow, WM_APP_OPERATION_DONE, 0, 0);
    InstallerWindowTest::Pump();
}

TEST_F(InstallerWindowTest, TheOwnerDrawnButtonsReadAsTheirTextAndAsUnavailableWhenDisabled) {
    OpenWindow();
    ASSERT_FALSE(Enabled(C().copyLogButton));  // nothing to copy yet
    ExpectReadAs({{C().primaryButton, L"继续配置"},
                  {C().cancelButton, L"取消"},
                  {C().optionsToggle, L"安装选项"},
                  {C().logToggle, L"查看详细日志"},
                  {C().changeButton, L"更改"},
                  {C().browseButton, L"浏览…"},
                  {C().copyLogButton, L"复制日志"}});
    ::EnableWindow(C().primaryButton, FALSE);
    EXPECT_NE(ReadAccessible(C().primaryButton).state & STATE_SYSTEM_UNAVAILABLE, 0);
}

TEST_F(InstallerWindowTest, TheOwnerDrawnButtonsOfTheFormAndTheFinishedStateReadAsTheirCaptions) {
    OpenElevatedWindowWithForm();
    ExpectReadAs({{C().primaryButton, L"安装并应用"}, {C().cancelButton, L"取消"}, {C().logToggle, L"查看详细日志"}});

    FinishTheInstallationFromTheForm();
    ASSERT_TRUE(UiState().finished);
    ExpectReadAs({{C().primaryButton, L"完成"}, {C().optionsToggle, L"打开管理页面"}, {C().logToggle, L"查看详细日志"}});
}

TEST_F(InstallerWindowTest, EachChangeOfTheStatusLineIsAnnouncedOnce) {
    ScreenReader reader;
    ASSERT_TRUE(reader.Listening());
    settings.elevatedInstance = true;
    OpenWindow();  // starts the inspection: "正在检查安装与配置…"
    ASSERT_EQ(Text(C().statusLabel), L"正在检查安装与配置…");
    Pump();
    ASSERT_EQ(reader.heard, std::vector<HWND>{C().statusLabel});

    // The same text again is no news; a new one is.
    const std::wstring current = Text(C().statusLabel);
    ::SetWindowTextW(C().statusLabel, current.c_str());
    ::PostMessageW(C().mainWindow, WM_APP_PHASE, 2, 0);
    Pump();
    EXPECT_EQ(Text(C().statusLabel), L"正在校验配置…");
    EXPECT_EQ(reader.heard, (std::vector<HWND>{C().statusLabel, C().statusLabel}));
}

// Windows' "High Contrast Black" scheme, roughly: what a person who needs it has chosen.
constexpr std::array<std::pair<int, COLORREF>, 12> kHighContrastBlack = {{
    {COLOR_WINDOW, RGB(0, 0, 0)},
    {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
    {COLOR_HIGHLIGHT, RGB(26, 235, 255)},
    {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
    {COLOR_BTNFACE, RGB(0, 0, 0)},
    {COLOR_BTNTEXT, RGB(255, 255, 255)},
    {COLOR_GRAYTEXT, RGB(63, 242, 63)},
    {COLOR_BTNSHADOW, RGB(255, 255, 255)},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
    {COLOR_3DDKSHADOW, RGB(255, 255, 255)},
    {COLOR_3DLIGHT, RGB(255, 255, 255)},
    {COLOR_WINDOWFRAME, RGB(255, 255, 255)},
}};

// Turns the high-contrast theme on for the window (Wine keeps no high-contrast setting, so the
// window's seam answers for it; the system colours are really set, for every control to use) and
// back off, restoring the colours the prefix had.
class HighContrastTheme {
public:
    HighContrastTheme() {
        for (const auto& [index, colour] : kHighContrastBlack) {
            indices_.push_back(index);
            scheme_.push_back(colour);
            saved_.push_back(::GetSysColor(index));
        }
    }
    ~HighContrastTheme() { TurnOff(); }

    void TurnOn() {
        on_ = true;
        Seams().highContrastOn = [this] { return on_; };
        ::SetSysColors(static_cast<int>(indices_.size()), indices_.data(), scheme_.data());
        Announce();
    }
    void TurnOff() {
        if (!on_) return;
        on_ = false;
        ::SetSysColors(static_cast<int>(indices_.size()), indices_.data(), saved_.data());
        Announce();
    }

private:
    static void Announce() {
        if (C().mainWindow != nullptr) ::SendMessageW(C().mainWindow, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        InstallerWindowTest::Pump();
    }

    bool on_ = false;
    std::vector<int> indices_;
    std::vector<COLORREF> scheme_;
    std::vector<COLORREF> saved_;
};

// A drawn icon keeps its own colours in any theme.
std::vector<RECT> IconAreas() {
    RECT content{};
    ::GetClientRect(C().contentWindow, &content);
    std::vector<RECT> icons = {
        {content.right / 2 - Scale(36), Scale(24), content.right / 2 + Scale(36), Scale(96)},
        {Scale(52), Scale(255), Scale(82), Scale(285)},
    };
    for (RECT& icon : icons) ::MapWindowPoints(C().contentWindow, C().mainWindow, reinterpret_cast<POINT*>(&icon), 2);
    return icons;
}

// The window's own colours that a pixel of `picture` outside the icons has, except those that the
// high-contrast scheme also has.
std::vector<COLORREF> OwnColoursIn(const test::WindowPicture& picture) {
    const Palette& own = OwnPalette();
    const auto* first = reinterpret_cast<const COLORREF*>(&own);
    std::vector<COLORREF> ownColours(first, first + sizeof(Palette) / sizeof(COLORREF));
    std::erase_if(ownColours, [](COLORREF colour) {
        for (const auto& entry : kHighContrastBlack) {
            if (entry.second == colour) return true;
        }
        return false;
    });
    const std::vector<RECT> icons = IconAreas();
    std::vector<COLORREF> found;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const POINT point{x, y};
            bool inIcon = false;
            for (const RECT& icon : icons) inIcon = inIcon || ::PtInRect(&icon, point);
            if (inIcon) continue;
            const COLORREF colour = picture.At(x, y);
            for (COLORREF own : ownColours) {
                if (colour == own && std::find(found.begin(), found.end(), own) == found.end()) found.push_back(own);
            }
        }
    }
    return found;
}

// The labels and fields the window colours itself: those of the page, the card and the form.
std::vector<HWND> ColouredControls() {
    std::vector<HWND> found;
    ::EnumChildWindows(
        C().mainWindow,
        [](HWND child, LPARAM list) {
            wchar_t name[32] = {};
            ::GetClassNameW(child, name, 32);
            const HWND parent = ::GetParent(child);
            if ((parent == C().mainWindow || parent == C().contentWindow) &&
                (::lstrcmpiW(name, L"Static") == 0 || ::lstrcmpiW(name, L"Edit") == 0)) {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Under the theme every label and field is painted on the system's window colour, as the text's
// background and as the brush, and so is the page around them: a picture alone cannot tell, because
// the window's own white is also a colour the scheme has.
void ExpectSystemBackgrounds(const test::WindowPicture& picture) {
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    const std::vector<HWND> controls = ColouredControls();
    ASSERT_GT(controls.size(), 5u);
    for (HWND control : controls) {
        wchar_t name[32] = {};
        ::GetClassNameW(control, name, 32);
        const LONG style = ::GetWindowLongW(control, GWL_STYLE);
        // What the control itself asks: an edit that can be typed into asks for the edit colours.
        const bool editable = ::lstrcmpiW(name, L"Edit") == 0 && (style & ES_READONLY) == 0 && ::IsWindowEnabled(control);
        SCOPED_TRACE(testing::PrintToString(std::wstring(name) + L" " + std::to_wstring(::GetDlgCtrlID(control)) + L" " +
                                            InstallerWindowTest::Text(control)));
        HDC dc = ::CreateCompatibleDC(nullptr);
        ::SetBkColor(dc, RGB(1, 2, 3));
        const auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(::GetParent(control),
                                                                   editable ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                                                   reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
        EXPECT_EQ(::GetBkColor(dc), window);
        ::DeleteDC(dc);
        LOGBRUSH fill{};
        ASSERT_EQ(::GetObjectW(brush, sizeof(fill), &fill), static_cast<int>(sizeof(fill))) << "no brush";
        EXPECT_EQ(fill.lbStyle, static_cast<UINT>(BS_SOLID));
        EXPECT_EQ(fill.lbColor, window);
    }
    POINT page{2, 2};
    ::MapWindowPoints(C().contentWindow, C().mainWindow, &page, 1);
    EXPECT_EQ(picture.At(page.x, page.y), window) << "the page's background";
}

std::wstring PictureFile(const char* state) {
    const std::wstring folder = test::OutDirectory() + L"\\..\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\high-contrast-" + std::wstring(state, state + std::strlen(state)) + L"-96.png";
}

// Pictures the window in its state now with the theme on, checks that only the system's colours
// show, and that turning the theme off again gives back exactly the normal picture.
void PictureUnderHighContrast(const char* state) {
    SCOPED_TRACE(state);
    ::SetFocus(C().primaryButton);  // no blinking caret in the pictures
    InstallerWindowTest::Pump();
    const test::WindowPicture normal = test::PictureOfClientArea(C().mainWindow);
    ASSERT_FALSE(OwnColoursIn(normal).empty()) << "the normal look shows the window's own colours";

    HighContrastTheme theme;
    theme.TurnOn();
    const test::WindowPicture contrast = test::PictureOfClientArea(C().mainWindow);
    EXPECT_TRUE(test::WritePng(contrast, PictureFile(state)));
    const std::vector<COLORREF> own = OwnColoursIn(contrast);
    EXPECT_TRUE(own.empty()) << "first of the window's own colours shown: " << std::hex << own.front();
    EXPECT_EQ(contrast.At(contrast.width - 2, contrast.height - 2), ::GetSysColor(COLOR_BTNFACE));
    ExpectSystemBackgrounds(contrast);

    theme.TurnOff();
    EXPECT_TRUE(test::PictureOfClientArea(C().mainWindow) == normal) << "the normal look changed";
}

TEST_F(InstallerWindowTest, UnderHighContrastThePageShowsOnlyTheSystemColours) {
    OpenWindow();
    ASSERT_EQ(C().dpi, 96);
    PictureUnderHighContrast("page");
}

TEST_F(InstallerWindowTest, UnderHighContrastTheFormAndTheFinishedStateShowOnlyTheSystemColours) {
    OpenElevatedWindowWithForm();
    ASSERT_EQ(C().dpi, 96);
    PictureUnderHighContrast("form");

    FinishTheInstallationFromTheForm();
    ASSERT_TRUE(UiState().finished);
    PictureUnderHighContrast("finished");
}

}  // namespace
}  // namespace kavoru

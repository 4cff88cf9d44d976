/*
 * Runs the installer window inside the test process, without its own message loop. SetUp clears
 * the shared state and replaces the seams with recorders, OpenWindow creates the window, Pump
 * stands in for the loop, and TearDown removes window, classes and COM again. State, controls and
 * seams are reached through accessors that outlive a test, so whatever one test leaves there is
 * what the next one finds.
 */
#include "window_test_support.h"

#include <objbase.h>

#include <cstdlib>
#include <memory>

#include "config/config_fixtures.h"
#include "core/window_messages.h"
#include "ui/config_form.h"
#include "ui/window_seams.h"
#include "ui/window_setup.h"

namespace kavoru::test {
namespace {

// Works through the state field by field, so a field added to InstallerUiState has to be added
// here too, or its value carries over into the next test.
void ResetUiState() {
    InstallerUiState& state = UiState();
    state.busy = false;
    state.finished = false;
    state.succeeded = false;
    state.configRead = false;
    state.configCheckFailed = false;
    state.configApplied = false;
    state.optionsExpanded = false;
    state.logExpanded = false;
    state.adminPageOpened = false;
    state.scrollOffset = 0;
    state.animationFrame = 0;
    state.logText.clear();
    state.statusText.clear();
    state.pendingConfigPatch.clear();
    state.verifiedSigner.reset();
    WindowSnapshot() = ConfigSnapshot();
    Layout() = LayoutValues();
}

}  // namespace

void InstallerWindowTest::SetUp() {
    ResetUiState();
    settings = LaunchSettings();
    settings.installDirectory = L"C:\\Program Files\\Kavoru Gateway";
    // Has to come before the assignments below, which replace single seams; afterwards it would
    // undo them.
    ResetSeams();
    WindowSeams& seams = Seams();
    // The recorders capture this fixture, so they must not stay installed after it is gone;
    // TearDown's ResetSeams ends that.
    seams.messageBox = [this](HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
        messageBoxes.push_back({text, caption, type});
        return messageBoxAnswer;
    };
    seams.launchInstallWorker = [this](InstallJob job) { installJobs.push_back(std::move(job)); };
    seams.launchConfigInspection = [this](HWND) { ++inspectionsStarted; };
    seams.runInInteractiveDesktop = [this](const std::wstring&) { ++managementPageRequests; };
    // Unsigned, as the test program is, without loading the trust libraries in every test.
    seams.verifiedSigner = [] { return std::optional<std::wstring>(); };
}

void InstallerWindowTest::OpenWindow() {
    comInitialized_ = CreateInstallerWindow(::GetModuleHandleW(nullptr));
    Pump();
}

void InstallerWindowTest::OpenElevatedWindowWithForm() {
    settings.elevatedInstance = true;
    OpenWindow();
    // The form is filled by the same message the inspection posts, and the Pump after it lets the
    // window handle it.
    ASSERT_TRUE(PostOwnedPayload(Controls().mainWindow, WM_APP_CONFIG_READ, 0,
                                 std::make_unique<JsonValue>(testing::ValidReadResponse())));
    Pump();
}

void InstallerWindowTest::TearDown() {
    // KAVORU_UI_TEST_HOLD_MS keeps the window on screen at the end of each test, so a person (or a
    // screenshot) can look at the state the test left.
    if (const char* hold = std::getenv("KAVORU_UI_TEST_HOLD_MS"); hold != nullptr && Controls().mainWindow != nullptr) {
        PumpFor(std::atoi(hold));
    }
    UiState().busy = false;  // a refused close would keep the window
    if (Controls().mainWindow != nullptr) ::DestroyWindow(Controls().mainWindow);
    Pump();
    // Runs after the main window is gone. DestroyWindow simply fails for a handle that no longer
    // exists.
    for (HWND control : FormControls().formInputs) ::DestroyWindow(control);
    FormControls() = ConfigFormControls();
    ::UnregisterClassW(kMainWindowClass, ::GetModuleHandleW(nullptr));
    ::UnregisterClassW(kContentWindowClass, ::GetModuleHandleW(nullptr));
    // CoUninitialize must balance a successful start, so a window that was not created skips it.
    if (comInitialized_) ::CoUninitialize();
    ResetSeams();
}

void InstallerWindowTest::Pump() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A quit message is dropped so that messages queued behind it are still dispatched and it
        // does not reach the next test.
        if (message.message == WM_QUIT) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void InstallerWindowTest::PumpFor(int milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    while (::GetTickCount64() < end) {
        Pump();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    Pump();
}

std::wstring InstallerWindowTest::Text(HWND control) {
    // One extra place for the terminator: a text of 2 characters needs 3, and GetWindowTextW
    // returns 2, to which the string is cut.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Reads the control's own style bit. IsWindowVisible would also say no whenever a parent is
// hidden.
bool InstallerWindowTest::Visible(HWND control) { return (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
bool InstallerWindowTest::Enabled(HWND control) { return ::IsWindowEnabled(control) != FALSE; }

RECT InstallerWindowTest::RectInParent(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Sends the notification straight to the parent, so the handler has run before Pump delivers what
// it posted. The button's enabled state is not consulted.
void InstallerWindowTest::Click(HWND button) {
    ::SendMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    Pump();
}

void InstallerWindowTest::PostLog(const std::wstring& line) {
    auto payload = std::make_unique<std::wstring>(line);
    ASSERT_TRUE(::PostMessageW(Controls().mainWindow, WM_APP + 1, 0, reinterpret_cast<LPARAM>(payload.get())));
    // Ownership passes to the receiver only once the post has succeeded; if it fails, the
    // assertion returns first and the pointer frees the text.
    payload.release();
}

COLORREF InstallerWindowTest::StaticTextColour(HWND control) {
    // A memory context is enough, as nothing is drawn. An unlikely colour is set first, so a
    // handler that leaves the colour alone is noticed.
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(dc, RGB(1, 2, 3));
    ::SendMessageW(::GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF colour = ::GetTextColor(dc);
    ::DeleteDC(dc);
    return colour;
}

}  // namespace kavoru::test

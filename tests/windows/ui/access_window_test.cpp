// The window of the role "access": the editable install location, typed or picked with the
// shell's folder picker, which a helper thread drives the way a person would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "window_test_support.h"
#include "ui/window_seams.h"

namespace kavoru {
namespace {

using test::InstallerWindowTest;

const WindowControls& C() { return Controls(); }

// Waits for the picker (a dialog titled "选择安装位置") and returns it, or null after 15 s.
HWND WaitForPicker() {
    for (int i = 0; i < 300; ++i) {
        HWND dialog = ::FindWindowW(L"#32770", L"选择安装位置");
        if (dialog != nullptr && ::IsWindowVisible(dialog)) return dialog;
        ::Sleep(50);
    }
    return nullptr;
}

BOOL CALLBACK FindFileNameEdit(HWND child, LPARAM found) {
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Edit") == 0 && ::IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// Types `folder` into the picker's name field and presses Open until the picker closes.
void ChooseInPicker(const std::wstring& folder, std::atomic<bool>& seen) {
    HWND dialog = WaitForPicker();
    if (dialog == nullptr) return;
    seen = true;
    HWND edit = nullptr;
    ::EnumChildWindows(dialog, FindFileNameEdit, reinterpret_cast<LPARAM>(&edit));
    if (edit != nullptr) ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    for (int i = 0; i < 20 && ::IsWindow(dialog); ++i) {
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ::Sleep(300);
    }
}

void CancelPicker(std::atomic<bool>& seen) {
    HWND dialog = WaitForPicker();
    if (dialog == nullptr) return;
    seen = true;
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(InstallerWindowTest, AccessLocationIsEditableAndTypedTextFlowsIntoTheState) {
    OpenWindow();
    EXPECT_TRUE(IsLocationEditable());
    EXPECT_FALSE(::GetWindowLongW(C().directoryEdit, GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(Text(C().directoryLabel), L"安装目录");
    EXPECT_EQ(Text(C().subtitleLabel), L"远程连接与设备管理");
    EXPECT_EQ(Text(C().primaryButton), L"立即安装");
    EXPECT_TRUE(Visible(C().changeButton));
    Click(C().optionsToggle);
    EXPECT_TRUE(Visible(C().browseButton));
    ::SetWindowTextW(C().directoryEdit, L"D:\\Elsewhere");
    Pump();
    EXPECT_EQ(settings.installDirectory, L"D:\\Elsewhere");
    EXPECT_EQ(Text(C().locationPath), L"D:\\Elsewhere");
    // Busy: the edit is disabled and its changes are ignored.
    UiState().busy = true;
    ::SetWindowTextW(C().directoryEdit, L"D:\\Ignored");
    Pump();
    EXPECT_EQ(settings.installDirectory, L"D:\\Elsewhere");
    UiState().busy = false;
}

TEST_F(InstallerWindowTest, AFolderChosenInThePickerArrivesEverywhere) {
    const std::wstring folder = L"C:\\windows\\temp\\kavoru-picked";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    OpenWindow();
    Click(C().optionsToggle);
    std::atomic<bool> seen{false};
    std::thread driver(ChooseInPicker, folder, std::ref(seen));
    Click(C().browseButton);
    driver.join();
    ASSERT_TRUE(seen) << "the picker did not open";
    EXPECT_TRUE(messageBoxes.empty());
    EXPECT_EQ(_wcsicmp(Text(C().directoryEdit).c_str(), folder.c_str()), 0) << Text(C().directoryEdit);
    EXPECT_EQ(_wcsicmp(settings.installDirectory.c_str(), folder.c_str()), 0);
    EXPECT_EQ(_wcsicmp(Text(C().locationPath).c_str(), folder.c_str()), 0);
}

TEST_F(InstallerWindowTest, CancellingThePickerChangesAndShowsNothing) {
    settings.installDirectory = L"C:\\does-not-exist\\Kavoru";
    OpenWindow();
    std::atomic<bool> seen{false};
    std::thread driver(CancelPicker, std::ref(seen));
    Click(C().changeButton);
    driver.join();
    ASSERT_TRUE(seen) << "the picker did not open";
    EXPECT_TRUE(messageBoxes.empty());
    EXPECT_EQ(Text(C().directoryEdit), L"C:\\does-not-exist\\Kavoru");
    EXPECT_EQ(settings.installDirectory, L"C:\\does-not-exist\\Kavoru");
}

TEST_F(InstallerWindowTest, ElevatedOrUninstallingAccessInstancesNeverOpenThePicker) {
    for (bool uninstall : {false, true}) {
        SCOPED_TRACE(uninstall);
        settings = LaunchSettings();
        settings.installDirectory = L"C:\\Kavoru";
        settings.elevatedInstance = !uninstall;
        settings.uninstallMode = uninstall;
        messageBoxAnswer = IDNO;  // the uninstall confirmation
        Seams().launchInstallWorker = [](InstallJob) {};
        // Elevated access starts its operation at once; keep it idle by declining to confirm.
        OpenWindow();
        UiState().busy = false;
        EXPECT_FALSE(IsLocationEditable());
        EXPECT_TRUE(::GetWindowLongW(C().directoryEdit, GWL_STYLE) & ES_READONLY);
        Click(C().browseButton);
        Click(C().changeButton);
        EXPECT_EQ(settings.installDirectory, L"C:\\Kavoru");
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace kavoru

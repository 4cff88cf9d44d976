#pragma once
// The real installer window inside a test program: created by the same start-up the message loop
// follows, driven by posting the workers' messages and pressing its buttons, and torn down so the
// next test starts from scratch.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/launch_settings.h"
#include "transaction/install_worker.h"
#include "ui/installer_ui_state.h"

namespace kavoru::test {

struct MessageBoxCall {
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
};

class InstallerWindowTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Window start-up up to the message loop, with the launch settings as they are now.
    void OpenWindow();
    // The elevated gateway window with its form filled from the sample read answer.
    void OpenElevatedWindowWithForm();
    // Dispatches every queued message (the window's own loop is not running).
    static void Pump();
    // Pumps for `milliseconds`, timers included.
    static void PumpFor(int milliseconds);
    static std::wstring Text(HWND control);
    static bool Visible(HWND control);
    static bool Enabled(HWND control);
    // The control's rectangle in its parent's client coordinates.
    static RECT RectInParent(HWND control);
    static void Click(HWND button);
    static void PostLog(const std::wstring& line);
    // The text colour the window chooses for a static control.
    static COLORREF StaticTextColour(HWND control);

    LaunchSettings& settings = CurrentLaunchSettings();
    std::vector<MessageBoxCall> messageBoxes;
    int messageBoxAnswer = IDOK;
    std::vector<InstallJob> installJobs;
    int inspectionsStarted = 0;
    int managementPageRequests = 0;

private:
    bool comInitialized_ = false;
};

}  // namespace kavoru::test

// In-process use of the driver library, as C++ end-to-end tests use it: a GUI program started and
// owned by the test, its window found by class and its controls driven directly.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/wine_platform.h"
#include "support/test_support.h"
#include "win/unique_handle.h"
#include "window-driver/control_input.h"
#include "window-driver/control_tree.h"
#include "window-driver/gui_process.h"
#include "transaction/child_process.h"
#include "window-driver/window_lookup.h"

namespace kavoru::driver {
namespace {

TEST(GuiProcess, ArgumentsArriveAsGiven) {
    const std::vector<std::wstring> arguments = {L"plain", L"with space", L"C:\\dir\\", L"quote\"inside", L"\\\\server\\share",
                                                 L"", L"back\\\\\"slash", L"安装"};
    // The command line GuiProcess starts its program with.
    const std::wstring commandLine = BuildCommandLine(L"program.exe", arguments);
    int count = 0;
    win::UniqueLocal<wchar_t**> argv(::CommandLineToArgvW(commandLine.c_str(), &count));
    ASSERT_TRUE(argv);
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(argv.get()[i + 1], arguments[i]);
}

TEST(GuiProcess, DrivesAWindowAndClosesItWhenDone) {
    if (IsWinePlatform() && test::TestEnvironment("DISPLAY").empty()) {
        GTEST_SKIP() << "Wine without an X display: run under xvfb-run";
    }
    DWORD processId = 0;
    HANDLE process = nullptr;
    {
        GuiProcess program(test::OutDirectory() + L"\\tools\\minimal-window.exe", {L"--controls"});
        processId = program.processId();
        HWND window = program.WaitForWindow(L"KavoruMinimalWindow", 30000);
        ASSERT_NE(window, nullptr);
        const std::vector<WindowEntry> tree = ListWindowTree(window);
        HWND status = ResolveReference(tree, L"130").handle;
        Click(ResolveReference(tree, L"text:确定").handle);
        EXPECT_EQ(ReadWindowText(status), L"clicked 1");
        TypeText(ResolveReference(tree, L"class:Edit").handle, L"路径 C:\\Kavoru");
        EXPECT_EQ(ReadWindowText(status), L"changed 1: 路径 C:\\Kavoru");
        SelectComboText(ResolveReference(tree, L"120").handle, L"服务器");
        EXPECT_EQ(ReadWindowText(status), L"selected 1: 服务器");
        EXPECT_THROW(SelectComboIndex(ResolveReference(tree, L"120").handle, 7), std::runtime_error);
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), program.handle(), ::GetCurrentProcess(), &process, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS));
    }
    // The owner closed the window on its way out: the program ended by itself with 0.
    win::UniqueHandle held(process);
    ASSERT_EQ(::WaitForSingleObject(held.get(), 0), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(held.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FindTopLevelWindow(L"KavoruMinimalWindow", processId), nullptr);
}

TEST(GuiProcess, AProgramThatEndsShowsNoWindow) {
    GuiProcess program(test::OutDirectory() + L"\\KavoruGatewaySetup.exe", {L"--no-such-option"});
    EXPECT_EQ(program.WaitForWindow(L"KavoruNativeSetup", 30000), nullptr);
    DWORD code = 0;
    ASSERT_TRUE(program.WaitForExit(30000, code));
    EXPECT_EQ(code, 1u);
}

}  // namespace
}  // namespace kavoru::driver

// The management-page request through the desktop shell. Without a virtual desktop Wine has no
// shell window objects (the failure path); with one, the shell really starts the PowerShell
// stand-in, which leaves its record in %TEMP%. The desktop cases run in a prefix of their own
// (worker_desktop_tests), because the virtual desktop is a prefix-wide setting.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

#include "app/environment.h"
#include "app/text_conversion.h"
#include "transaction/management_page.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::FailureOf;
using test::MakeScratchFolder;
using test::PathExists;
using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr char kNoShellWindows[] = "Desktop shell request failed (HRESULT 2147746132)";

bool InVirtualDesktopPrefix() { return !test::TestEnvironment("KAVORU_TEST_VIRTUAL_DESKTOP").empty(); }

// The window's thread has entered a single-threaded apartment before it asks the shell.
class ManagementPage : public ::testing::Test {
protected:
    void SetUp() override { initialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override {
        if (initialized) ::CoUninitialize();
    }

    std::wstring InstallationWithHelper() {
        const std::wstring directory = MakeScratchFolder(L"admin page") + L"\\Kavoru Gateway";
        WriteFileBytes(directory + L"\\Reset-Kavoru-GatewayAdmin.ps1", "param([string]$Action)\r\n");
        return directory;
    }

    bool initialized = false;
};

TEST(CheckShellResult, PassesSuccessCodesAndWritesFailureCodesAsUnsignedDecimals) {
    EXPECT_EQ(FailureOf([] { CheckShellResult(S_OK); }), "");
    EXPECT_EQ(FailureOf([] { CheckShellResult(S_FALSE); }), "");
    const struct {
        HRESULT code;
        const char* text;
    } failures[] = {
        {E_FAIL, "Desktop shell request failed (HRESULT 2147500037)"},
        {REGDB_E_CLASSNOTREG, kNoShellWindows},
        {static_cast<HRESULT>(0x80000000), "Desktop shell request failed (HRESULT 2147483648)"},
        {static_cast<HRESULT>(0xFFFFFFFF), "Desktop shell request failed (HRESULT 4294967295)"},
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(FailureOf([&] { CheckShellResult(failure.code); }), failure.text);
    }
}

TEST_F(ManagementPage, WithoutAVirtualDesktopTheShellIsReportedMissingBeforeTheHelper) {
    if (InVirtualDesktopPrefix()) GTEST_SKIP() << "this prefix has a virtual desktop";
    EXPECT_EQ(FailureOf([&] { RunInInteractiveDesktop(InstallationWithHelper()); }), kNoShellWindows);
    // A missing helper does not hide the missing shell.
    EXPECT_EQ(FailureOf([] { RunInInteractiveDesktop(L"C:\\no such installation"); }), kNoShellWindows);
}

class ManagementPageDesktop : public ManagementPage {
protected:
    void SetUp() override {
        if (!InVirtualDesktopPrefix()) {
            GTEST_SKIP() << "needs the prefix with a virtual desktop; run by the worker_desktop_tests test";
        }
        ManagementPage::SetUp();
    }

    std::wstring StandInRecord() { return ReadEnvironmentVariable(L"TEMP") + L"\\kavoru-powershell-standin.log"; }
};

TEST_F(ManagementPageDesktop, TheShellStartsTheHelperWithOpenSetup) {
    const std::wstring directory = InstallationWithHelper();
    const std::wstring helper = directory + L"\\Reset-Kavoru-GatewayAdmin.ps1";
    ASSERT_EQ(FailureOf([&] { RunInInteractiveDesktop(directory); }), "");

    // The shell starts PowerShell on its own; the request does not wait for it.
    const std::string expected = "OpenSetup " + WideToUtf8(helper) + "\r\n";
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = PathExists(StandInRecord()) && ReadFileBytes(StandInRecord()).find(expected) != std::string::npos;
        if (!seen) ::Sleep(100);
    }
    EXPECT_TRUE(seen) << "no record of the helper in " << WideToUtf8(StandInRecord());
}

TEST_F(ManagementPageDesktop, AMissingHelperOrADirectoryInItsPlaceIsUnavailable) {
    const std::wstring missing = MakeScratchFolder(L"no helper");
    EXPECT_EQ(FailureOf([&] { RunInInteractiveDesktop(missing); }), "Installed management-page helper is unavailable");
    const std::wstring directoryInstead = MakeScratchFolder(L"helper folder");
    ASSERT_TRUE(::CreateDirectoryW((directoryInstead + L"\\Reset-Kavoru-GatewayAdmin.ps1").c_str(), nullptr));
    EXPECT_EQ(FailureOf([&] { RunInInteractiveDesktop(directoryInstead); }),
              "Installed management-page helper is unavailable");
}

}  // namespace
}  // namespace kavoru

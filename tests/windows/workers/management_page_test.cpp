// The management-page request through the desktop shell: the shell really starts the PowerShell
// stand-in, which leaves its record in %TEMP%. The same cases run again in a prefix whose
// programs live in a virtual desktop (worker_desktop_tests), since that is a prefix-wide setting.
#include <gtest/gtest.h>

#include <objbase.h>
#include <exdisp.h>
#include <shlguid.h>

#include <string>
#include <thread>

#include "core/environment.h"
#include "core/wine_platform.h"
#include "core/text_conversion.h"
#include "transaction/management_page.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::FailureOf;
using test::MakeScratchFolder;
using test::PathExists;
using test::ReadFileBytes;
using test::WriteFileBytes;

TEST(CheckShellResult, PassesSuccessCodesAndWritesFailureCodesAsUnsignedDecimals) {
    EXPECT_EQ(FailureOf([] { CheckShellResult(S_OK); }), "");
    EXPECT_EQ(FailureOf([] { CheckShellResult(S_FALSE); }), "");
    const struct {
        HRESULT code;
        const char* text;
    } failures[] = {
        {E_FAIL, "Desktop shell request failed (HRESULT 2147500037)"},
        {REGDB_E_CLASSNOTREG, "Desktop shell request failed (HRESULT 2147746132)"},
        {static_cast<HRESULT>(0x80000000), "Desktop shell request failed (HRESULT 2147483648)"},
        {static_cast<HRESULT>(0xFFFFFFFF), "Desktop shell request failed (HRESULT 4294967295)"},
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(FailureOf([&] { CheckShellResult(failure.code); }), failure.text);
    }
}

// The window's thread has entered a single-threaded apartment before it asks the shell.
class ManagementPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside a virtual desktop the shell's objects may not be registered yet when the test
        // asks (explorer starts with the prefix): these cases belong to worker_desktop_tests.
        if (IsWinePlatform() && ::GetEnvironmentVariableW(L"KAVORU_DESKTOP_PREFIX", nullptr, 0) == 0) {
            GTEST_SKIP() << "runs in worker_desktop_tests, inside a Wine virtual desktop";
        }
        initialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // Wine starts the desktop's process for the first program that needs the desktop, this
        // one, and that process registers the shell's windows object a moment later: until then
        // the shell is "not registered" (REGDB_E_CLASSNOTREG). On Windows Explorer is the desktop
        // and has registered it long before; the installer asks only once its window has shown.
        ASSERT_TRUE(WaitForShellWindows()) << "the desktop's shell windows object was never registered";
    }

    static bool WaitForShellWindows() {
        for (int attempt = 0; attempt < 600; ++attempt) {
            IUnknown* shellWindows = nullptr;
            const HRESULT result = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                      reinterpret_cast<void**>(&shellWindows));
            if (SUCCEEDED(result)) {
                shellWindows->Release();
                return true;
            }
            if (result != REGDB_E_CLASSNOTREG) return true;  // not the start-up race: the case itself tells
            ::Sleep(50);
        }
        return false;
    }
    void TearDown() override {
        if (initialized) ::CoUninitialize();
    }

    static std::wstring InstallationWithHelper() {
        const std::wstring directory = MakeScratchFolder(L"admin page") + L"\\Kavoru Gateway";
        WriteFileBytes(directory + L"\\Reset-Kavoru-GatewayAdmin.ps1", "param([string]$Action)\r\n");
        return directory;
    }

    static std::wstring StandInRecord() {
        return ReadEnvironmentVariable(L"TEMP") + L"\\kavoru-powershell-standin.log";
    }

    bool initialized = false;
};

TEST_F(ManagementPage, TheShellStartsTheHelperWithOpenSetup) {
    // A location with blanks reaches PowerShell as one quoted -File value.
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

TEST_F(ManagementPage, AMissingHelperOrADirectoryInItsPlaceIsUnavailable) {
    const std::wstring missing = MakeScratchFolder(L"no helper");
    EXPECT_EQ(FailureOf([&] { RunInInteractiveDesktop(missing); }), "Installed management-page helper is unavailable");
    EXPECT_EQ(FailureOf([] { RunInInteractiveDesktop(L"relative\\folder"); }),
              "Installed management-page helper is unavailable");
    const std::wstring directoryInstead = MakeScratchFolder(L"helper folder");
    ASSERT_TRUE(::CreateDirectoryW((directoryInstead + L"\\Reset-Kavoru-GatewayAdmin.ps1").c_str(), nullptr));
    EXPECT_EQ(FailureOf([&] { RunInInteractiveDesktop(directoryInstead); }),
              "Installed management-page helper is unavailable");
}

// A shell failure travels as its HRESULT text, and the helper is not looked at. A thread that
// never entered an apartment is the one refusal Wine gives on request: it offers the shell
// objects with and without a virtual desktop.
TEST(ManagementPageFailure, AShellRefusalIsReportedWithItsCodeBeforeTheHelperIsLookedAt) {
    std::string failure;
    std::thread([&] { failure = FailureOf([] { RunInInteractiveDesktop(L"C:\\no such installation"); }); }).join();
    EXPECT_EQ(failure, "Desktop shell request failed (HRESULT 2147746288)");
}

}  // namespace
}  // namespace kavoru

// The Wine the tests run on starts every process through its preloader. Without it, Wine reserves
// its fixed address ranges only after the kernel has put the new process's heap at a random address
// up to 1 GB above the loader, and about one start in ten thousand finds the heap on the page every
// Windows process maps at 0x7ffe0000: the process ends before it has started, and its parent's
// CreateProcessW fails with ERROR_INTERNAL_ERROR (docs/platform-differences.md).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/wine_platform.h"

namespace kavoru {
namespace {

TEST(WineLoader, ThePreloaderEveryProcessStartsThroughIsInstalled) {
    if (!IsWinePlatform()) GTEST_SKIP() << "Windows starts its processes without a Unix loader";
    // Wine names its loader in the environment, and starts every process by executing
    // "wine64-preloader" from the loader's folder first, the loader itself only when that fails.
    wchar_t loader[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"WINELOADER", loader, 1024);
    ASSERT_GT(length, 0u) << "Wine names no loader (WINELOADER)";
    ASSERT_LT(length, 1024u);
    std::wstring folder(loader, length);
    folder.erase(folder.rfind(L'/') + 1);
    // Wine serves the Unix root as Z:.
    std::wstring preloader = L"Z:" + folder + L"wine64-preloader";
    for (wchar_t& c : preloader) c = c == L'/' ? L'\\' : c;
    const DWORD attributes = ::GetFileAttributesW(preloader.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        << "no " << std::string(preloader.begin(), preloader.end())
        << ": Wine runs without its preloader (scripts/setup installs wine64-preloader)";
}

}  // namespace
}  // namespace kavoru

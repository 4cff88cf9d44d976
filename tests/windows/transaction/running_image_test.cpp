#include "transaction/running_image.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "support/test_support.h"
#include "transaction/install_worker.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

TEST(RunningImage, TheMappedNameIsOpenedInTheFormThePlatformGivesIt) {
    EXPECT_EQ(OpenableMappedImageName(L"\\??\\C:\\users\\Public\\Downloads\\Setup.exe"),
              L"\\\\?\\C:\\users\\Public\\Downloads\\Setup.exe");
    EXPECT_EQ(OpenableMappedImageName(L"\\Device\\HarddiskVolume3\\Users\\me\\Downloads\\Setup.exe"),
              L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\Users\\me\\Downloads\\Setup.exe");
    EXPECT_EQ(OpenableMappedImageName(L"C:\\Setup.exe"), L"");
    EXPECT_EQ(OpenableMappedImageName(L""), L"");
    // Started from a deployment share: the network form of both names.
    EXPECT_EQ(OpenableMappedImageName(L"\\??\\UNC\\nas\\setups\\Setup.exe"), L"\\\\?\\UNC\\nas\\setups\\Setup.exe");
}

// The path the process was started from, opened to hold it: a drive path or a share's.
TEST(RunningImage, TheOwnPathOfADriveOrAShareIsOpenable) {
    const struct {
        const wchar_t* path;
        const wchar_t* openable;
    } cases[] = {
        {L"C:\\Downloads\\Setup.exe", L"\\\\?\\C:\\Downloads\\Setup.exe"},
        {L"\\\\nas\\setups\\Setup.exe", L"\\\\?\\UNC\\nas\\setups\\Setup.exe"},
        {L"\\\\?\\C:\\Setup.exe", L"\\\\?\\C:\\Setup.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenableExecutablePath(c.path), c.openable) << WideToUtf8(c.path);
    EXPECT_THROW(OpenableExecutablePath(L"\\\\.\\pipe\\x"), std::runtime_error);
}

// Once held, nobody can rename the program's file away and put another at its path, nor write it;
// every copy is of the file this process runs.
TEST(RunningImage, OnceHeldTheFileStaysAndEveryCopyIsOfIt) {
    HoldRunningImage();
    const std::wstring own = OwnExecutablePath();
    const std::wstring moved = own + L".moved";
    EXPECT_FALSE(::MoveFileExW(ToExtendedLengthPath(own).c_str(), ToExtendedLengthPath(moved).c_str(), 0));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const win::UniqueHandle writer(::CreateFileW(ToExtendedLengthPath(own).c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);

    const std::wstring folder = test::MakeScratchFolder(L"image-copy");
    const std::wstring copy = folder + L"\\Uninstall.exe";
    test::WriteFileBytes(copy, "an earlier attempt's copy, replaced");
    CopyRunningImage(copy, "Copy for the test");
    const std::string original = test::ReadFileBytes(own);
    ASSERT_GT(original.size(), 1000u);
    EXPECT_TRUE(test::ReadFileBytes(copy) == original) << "the copy differs from the running program's file";
}

}  // namespace
}  // namespace kavoru

#include "fs/path_rules.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/text_conversion.h"
#include "fs/path_status.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

std::string FailureOf(std::wstring (*rule)(const std::wstring&), const std::wstring& path) {
    return test::FailureOf([&] { rule(path); });
}

TEST(PathRules, ExtendedLengthForm) {
    const struct {
        const wchar_t* path;
        const wchar_t* extended;  // nullptr: refused
    } cases[] = {
        {L"C:\\work\\a", L"\\\\?\\C:\\work\\a"},
        {L"C:/work/a", L"\\\\?\\C:\\work\\a"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\work", L"\\\\?\\C:\\work"},
        {L"//?/C:/work", L"\\\\?\\C:\\work"},
        {L"\\\\server\\share\\a", nullptr},
        {L"C:relative", nullptr},
        {L"work\\a", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.extended != nullptr) {
            EXPECT_EQ(ToExtendedLengthPath(c.path), c.extended);
        } else {
            EXPECT_EQ(FailureOf(ToExtendedLengthPath, c.path), "Only absolute local file paths are supported");
        }
    }
}

TEST(PathRules, OrdinaryPathsOnly) {
    const char* refused = "Only ordinary absolute local Windows paths are supported";
    const struct {
        const wchar_t* path;
        const char* failure;  // "" = accepted
    } cases[] = {
        {L"C:\\a", ""},
        {L"C:\\", refused},
        {L"C:/a/b", refused},
        {L"\\\\?\\C:\\a", refused},
        {L"\\\\server\\share\\a", refused},
        {L"C:\\a\\file.txt:stream", refused},
        {L"C:a\\b", refused},
        {L"relative\\a", refused},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureOf(ResolveInstallerPath, c.path), c.failure);
}

TEST(PathRules, ResolutionAppliesDotsBeforeTheWalk) {
    EXPECT_EQ(ResolveInstallerPath(L"C:\\work\\..\\temp"), L"C:\\temp");
    EXPECT_EQ(ResolveInstallerPath(L"C:\\a\\.\\b"), L"C:\\a\\b");
    // Folders that do not exist yet below ordinary folders are fine.
    EXPECT_EQ(ResolveInstallerPath(L"C:\\windows\\kavoru-does-not-exist\\deeper"),
              L"C:\\windows\\kavoru-does-not-exist\\deeper");
}

// A deployment tool starts the setup in its package's folder and names the settings file there.
TEST(PathRules, ARelativePathIsTakenFromTheCurrentDirectory) {
    const std::wstring folder = test::MakeScratchFolder(L"current");
    wchar_t previous[MAX_PATH + 1] = {};
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH + 1, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
    const char* refused = "Only ordinary absolute local Windows paths are supported";
    const struct {
        std::wstring path;
        std::wstring resolved;  // empty: refused
    } cases[] = {
        {L"settings.json", folder + L"\\settings.json"},
        {L".\\sub\\..\\settings.json", folder + L"\\settings.json"},
        {L"C:\\a\\settings.json", L"C:\\a\\settings.json"},
        {L"\\settings.json", L""},
        {L"C:settings.json", L""},
        {L"\\\\server\\share\\settings.json", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        if (c.resolved.empty()) {
            EXPECT_EQ(FailureOf(ResolveFromCurrentDirectory, c.path), refused);
        } else {
            EXPECT_EQ(ResolveFromCurrentDirectory(c.path), c.resolved);
        }
    }
    ASSERT_TRUE(::SetCurrentDirectoryW(previous));
}

TEST(PathRules, ReparsePointsOnTheWayAreRefused) {
    const std::wstring root = test::MakeLinkFixture(L"paths");
    ASSERT_FALSE(root.empty()) << "could not make a symbolic link";
    const char* refused = "Reparse points are not allowed in installer paths";
    EXPECT_EQ(FailureOf(ResolveInstallerPath, root + L"\\real"), "");
    EXPECT_EQ(FailureOf(ResolveInstallerPath, root + L"\\link"), refused);
    EXPECT_EQ(FailureOf(ResolveInstallerPath, root + L"\\link\\inside"), refused);
    EXPECT_EQ(FailureOf(ResolveInstallerPath, root + L"\\link\\not-yet\\deeper"), refused);
}

TEST(PathRules, TrailingDotsSpacesAndSlashesResolveToThePathChecked) {
    // The resolved text is what the walk checked; callers build on it, never on the text given.
    const struct {
        const wchar_t* path;
        const wchar_t* resolved;
    } cases[] = {
        {L"C:\\work\\evil.", L"C:\\work\\evil"},
        {L"C:\\work\\evil ", L"C:\\work\\evil"},
        {L"C:\\work\\evil. .", L"C:\\work\\evil"},
        {L"C:\\work/", L"C:\\work\\"},
        {L"C:\\work/sub", L"C:\\work\\sub"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveInstallerPath(c.path), c.resolved);
}

TEST(PathRules, OnlyAbsenceCountsAsMissing) {
    // A component whose attributes cannot be read for another reason (on Windows, a junction
    // whose owner denied us reading it) must not be passed over as if it did not exist. Wine
    // grants every read, so the decision is checked here and the refusal below with a name the
    // platform cannot read at all.
    EXPECT_TRUE(IsMissingPathError(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(IsMissingPathError(ERROR_PATH_NOT_FOUND));
    for (DWORD other : std::initializer_list<DWORD>{ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_INVALID_NAME, ERROR_NOT_READY,
                        ERROR_BAD_NETPATH, ERROR_CANT_ACCESS_FILE, ERROR_SUCCESS}) {
        EXPECT_FALSE(IsMissingPathError(other)) << other;
    }
    // "<" is not a valid name character: its attributes cannot be read, and it does not merely
    // not exist.
    EXPECT_EQ(FailureOf(ResolveInstallerPath, L"C:\\windows\\a<b\\c"), "Read installer path attributes (Windows error 123)");
}

TEST(PathRules, JoinAddsOneSeparator) {
    const struct {
        const wchar_t* base;
        const wchar_t* relative;
        const wchar_t* joined;
    } cases[] = {
        {L"C:\\a", L"b", L"C:\\a\\b"},
        {L"C:\\a\\", L"b", L"C:\\a\\b"},
        {L"C:\\a/", L"b", L"C:\\a/b"},
        {L"C:\\", L"b", L"C:\\b"},
        {L"C:", L"b", L"C:b"},
        {L"", L"b", L"b"},
        {L"C:\\Windows", L"System32/WindowsPowerShell/v1.0/powershell.exe",
         L"C:\\Windows\\System32/WindowsPowerShell/v1.0/powershell.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.base, c.relative), c.joined);
}

}  // namespace
}  // namespace kavoru

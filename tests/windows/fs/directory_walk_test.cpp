#include "fs/directory_walk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/filesystem_errors.h"
#include "fs/path_rules.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using test::FailureOf;

// Every entry the walk visits, as paths relative to the root, in visiting order.
std::vector<std::wstring> Walk(const std::wstring& root) {
    std::vector<std::wstring> seen;
    const std::wstring extended = ToExtendedLengthPath(root);
    WalkDirectoryTree(extended, [&](const DirectoryEntry& entry) { seen.push_back(entry.path.substr(extended.size() + 1)); });
    return seen;
}

size_t IndexOf(const std::vector<std::wstring>& list, const std::wstring& item) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

TEST(DirectoryWalk, VisitsEveryEntryOnceParentsFirstRootExcluded) {
    const std::wstring root = test::MakeScratchFolder(L"walk");
    for (const wchar_t* file : {L"a\\b\\c.txt", L"a\\d.txt", L"e.txt", L"f\\g\\h\\i.txt"}) {
        test::WriteFileBytes(root + L"\\" + file, "x");
    }
    CreateDirectories(ToExtendedLengthPath(root + L"\\empty"));
    std::vector<std::wstring> seen = Walk(root);
    for (const auto& [parent, child] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"a", L"a\\b"}, {L"a\\b", L"a\\b\\c.txt"}, {L"a", L"a\\d.txt"}, {L"f\\g\\h", L"f\\g\\h\\i.txt"}}) {
        EXPECT_LT(IndexOf(seen, parent), IndexOf(seen, child)) << WideToUtf8(child);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"a\\b", L"a\\b\\c.txt", L"a\\d.txt", L"e.txt", L"empty", L"f",
                                               L"f\\g", L"f\\g\\h", L"f\\g\\h\\i.txt"}));
    EXPECT_TRUE(Walk(root + L"\\empty").empty());
}

TEST(DirectoryWalk, ALinkIsVisitedButNotEntered) {
    const std::wstring root = test::MakeLinkFixture(L"walk-link");
    ASSERT_FALSE(root.empty()) << "could not make a symbolic link";
    test::WriteFileBytes(root + L"\\target\\behind-the-link.txt", "x");
    const std::wstring extended = ToExtendedLengthPath(root);
    std::vector<std::wstring> seen;
    DWORD linkAttributes = 0;
    WalkDirectoryTree(extended, [&](const DirectoryEntry& entry) {
        seen.push_back(entry.path.substr(extended.size() + 1));
        if (seen.back() == L"link") linkAttributes = entry.attributes;
    });
    EXPECT_NE(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(IndexOf(seen, L"link\\behind-the-link.txt"), seen.size()) << "the link was followed";
    EXPECT_LT(IndexOf(seen, L"target\\behind-the-link.txt"), seen.size());
}

TEST(DirectoryWalk, FailuresUseTheFileSystemForm) {
    const std::wstring root = test::MakeScratchFolder(L"walk-fail");
    const std::wstring missing = ToExtendedLengthPath(root + L"\\missing");
    EXPECT_EQ(FailureOf([&] { WalkDirectoryTree(missing, [](const DirectoryEntry&) {}); }),
              "recursive_directory_iterator::recursive_directory_iterator: " + SystemErrorMessage(ERROR_PATH_NOT_FOUND) +
                  ": \"" + WideToUtf8(missing) + "\"");

    // A folder that disappears between being listed and being entered stops the walk.
    test::WriteFileBytes(root + L"\\going\\file.txt", "x");
    const std::wstring extended = ToExtendedLengthPath(root);
    const std::string failure = FailureOf([&] {
        WalkDirectoryTree(extended, [&](const DirectoryEntry& entry) {
            if (entry.path.ends_with(L"\\going")) {
                ::DeleteFileW((entry.path + L"\\file.txt").c_str());
                ::RemoveDirectoryW(entry.path.c_str());
            }
        });
    });
    EXPECT_TRUE(failure.starts_with("recursive_directory_iterator::operator++: ")) << failure;
    EXPECT_TRUE(failure.ends_with(": \"" + WideToUtf8(extended) + "\"")) << failure;

    // A failure of the visitor travels on unchanged.
    test::WriteFileBytes(root + L"\\stays.txt", "x");
    EXPECT_EQ(FailureOf([&] { WalkDirectoryTree(extended, [](const DirectoryEntry&) { throw std::runtime_error("stop"); }); }),
              "stop");
}

// A chain of folders below `root`, each named by `segment`, until the extended path of the
// deepest folder reaches `length` characters. Returns the deepest folder, or "" with the error
// code of the first folder that could not be created.
std::pair<std::wstring, DWORD> MakeChain(const std::wstring& root, const std::wstring& segment, size_t length) {
    std::wstring folder = ToExtendedLengthPath(root);
    while (folder.size() + 1 + segment.size() <= length) {
        folder += L"\\" + segment;
        if (!::CreateDirectoryW(folder.c_str(), nullptr)) return {L"", ::GetLastError()};
    }
    return {folder, ERROR_SUCCESS};
}

bool CreateEmptyFile(const std::wstring& extendedPath) {
    return win::UniqueHandle(::CreateFileW(extendedPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                           nullptr))
        .valid();
}

TEST(DirectoryWalk, DeepTreesAroundTheOldLimit) {
    // Leaves at extended lengths from just below to well past 260 characters: every one is found.
    // 3,900 stays within what Wine can create (its Unix paths end at 4,096 bytes).
    const std::wstring root = test::MakeScratchFolder(L"walk-deep");
    std::vector<std::wstring> expectedFiles;
    // Built explicitly so each leaf's full extended path has the length named.
    for (size_t length : {250u, 256u, 259u, 260u, 261u, 270u, 400u, 1000u, 3900u}) {
        std::wstring folder = ToExtendedLengthPath(root) + L"\\L" + std::to_wstring(length);
        ::CreateDirectoryW(folder.c_str(), nullptr);
        while (folder.size() + 41 + 8 < length) {
            folder += L"\\" + std::wstring(40, L'd');
            ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
        }
        std::wstring leaf = folder + L"\\";
        leaf += std::wstring(length - leaf.size(), L'f');
        ASSERT_EQ(leaf.size(), length);
        ASSERT_TRUE(CreateEmptyFile(leaf)) << "length " << length << ", error " << ::GetLastError();
        expectedFiles.push_back(leaf);
    }
    std::vector<std::wstring> files;
    WalkDirectoryTree(ToExtendedLengthPath(root), [&](const DirectoryEntry& entry) {
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(entry.path);
    });
    std::sort(files.begin(), files.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(files, expectedFiles);
}

TEST(DirectoryWalk, TreeNearTheLongestExtendedPath) {
    // 255-character names down to an extended path just short of 32,767 characters.
    const std::wstring root = test::MakeScratchFolder(L"walk-longest");
    const auto [deepest, error] = MakeChain(root, std::wstring(255, L'n'), 32'700);
    if (deepest.empty() && IsWinePlatform()) {
        GTEST_SKIP() << "runs on Windows: Wine cannot create paths this long (it keeps to the Unix limit of 4,096 bytes); "
                     << "CreateDirectoryW failed with " << error;
    }
    ASSERT_TRUE(CreateEmptyFile(deepest + L"\\leaf")) << ::GetLastError();
    size_t folders = 0;
    std::wstring leaf;
    WalkDirectoryTree(ToExtendedLengthPath(root), [&](const DirectoryEntry& entry) {
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ++folders; else leaf = entry.path;
    });
    EXPECT_EQ(leaf, deepest + L"\\leaf");
    EXPECT_GT(leaf.size(), 32'500u);
    EXPECT_EQ(folders, (deepest.size() - ToExtendedLengthPath(root).size()) / 256);
}

// The system's messages: US English first, then whatever language the system itself has, and only
// then the number (a Chinese Windows without English resources still names the fault).
TEST(DirectoryWalk, SystemMessagesFallBackToTheSystemsLanguageBeforeTheNumber) {
    static std::vector<LANGID> asked;
    const auto onlyChinese = [](DWORD, LANGID language) -> std::wstring {
        asked.push_back(language);
        return language == 0 ? L"\u62d2\u7edd\u8bbf\u95ee\u3002\r\n" : L"";
    };
    const auto english = [](DWORD, LANGID language) -> std::wstring {
        asked.push_back(language);
        return L"Access is denied.\r\n";
    };
    const auto none = [](DWORD, LANGID) { return std::wstring(); };
    EXPECT_EQ(SystemErrorMessage(ERROR_ACCESS_DENIED, onlyChinese), "\xE6\x8B\x92\xE7\xBB\x9D\xE8\xAE\xBF\xE9\x97\xAE\xE3\x80\x82");
    EXPECT_EQ(asked, (std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0}));
    asked.clear();
    EXPECT_EQ(SystemErrorMessage(ERROR_ACCESS_DENIED, english), "Access is denied.");
    EXPECT_EQ(asked, (std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}));
    EXPECT_EQ(SystemErrorMessage(ERROR_ACCESS_DENIED, none), "Windows error 5");
    EXPECT_NE(SystemErrorMessage(ERROR_ACCESS_DENIED), "Windows error 5") << "the system's own table answers";
}

// The highest missing folder may sit directly below the drive root, in either path form.
TEST(DirectoryWalk, CreateDirectoriesStartsDirectlyBelowADriveRoot) {
    const std::wstring scratch = test::MakeScratchFolder(L"below-root");
    const std::wstring top = scratch.substr(0, 3) + L"kavoru-test-below-root-" + std::to_wstring(::GetCurrentProcessId()) +
                             L"-" + std::to_wstring(::GetTickCount64());
    const struct {
        std::wstring target;
        std::wstring created;
    } cases[] = {
        {ToExtendedLengthPath(top + L"-a"), top + L"-a"},
        {ToExtendedLengthPath(top + L"-b\\inner\\deepest"), top + L"-b\\inner\\deepest"},
        {top + L"-c\\inner\\", top + L"-c\\inner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.target));
        EXPECT_EQ(FailureOf([&] { CreateDirectories(c.target); }), "");
        EXPECT_TRUE(std::filesystem::is_directory(c.created));
        std::filesystem::remove_all(c.created.substr(0, top.size() + 2));
    }
}

}  // namespace
}  // namespace kavoru

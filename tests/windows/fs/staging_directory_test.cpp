#include "fs/staging_directory.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>

#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "support/applied_security.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using test::FailureOf;

TEST(StagingDirectory, NamesAreFreshGuidsBelowTheParent) {
    const std::wstring parent = test::MakeScratchFolder(L"staging");
    const std::wstring first = CreateStagingDirectory(parent + L"\\", true);
    const std::wstring second = CreateStagingDirectory(parent, true);
    EXPECT_NE(first, second);
    for (const std::wstring& path : {first, second}) {
        const std::wstring name = path.substr(parent.size() + 1);
        EXPECT_EQ(path.substr(0, parent.size() + 1), parent + L"\\");
        ASSERT_EQ(name.size(), 50u);
        EXPECT_EQ(name.substr(0, 13), L"KavoruSetup-{");
        EXPECT_EQ(name.back(), L'}');
        EXPECT_EQ(name.substr(13).find_first_of(L"abcdef"), std::wstring::npos) << "GUID digits are uppercase";
        EXPECT_TRUE(test::PathExists(path));
    }
}

// What the platform makes of an access-list text: owner, protection and entries.
struct ParsedAccessList {
    std::wstring text;
    DWORD entries = 0;
};

ParsedAccessList ParseAccessList(const std::wstring& sddl) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                       descriptor.receive(), nullptr));
    win::UniqueLocal<wchar_t*> text;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor.get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, text.receive(), nullptr);
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted);
    return {text ? text.get() : L"", acl != nullptr ? acl->AceCount : 0u};
}

// Wine does not keep security descriptors on files; it reports one made from the Unix mode bits.
// Only there is another answer a reason to skip: on Windows it is a failure.
bool PlatformKeepsDescriptors(const std::wstring& path, const std::wstring& expected) {
    return !IsWinePlatform() || test::OnDiskSecurityText(path) == expected;
}

TEST(StagingDirectory, AccessListsGrantOnlySystemAdministratorsAndTheUser) {
    const ParsedAccessList elevated = ParseAccessList(StagingAccessListText(true));
    EXPECT_EQ(elevated.text, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    EXPECT_EQ(elevated.entries, 2u);

    const ParsedAccessList user = ParseAccessList(StagingAccessListText(false));
    EXPECT_EQ(user.text, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + test::CurrentUserSidText() + L")");
    EXPECT_EQ(user.entries, 3u);
}

TEST(StagingDirectory, NewDirectoryCarriesItsList) {
    const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"elevated"), true);
    const std::wstring expected = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (!PlatformKeepsDescriptors(path, expected)) {
        GTEST_SKIP() << "runs on Windows: Wine does not keep file security descriptors; reported: "
                     << WideToUtf8(test::OnDiskSecurityText(path));
    }
    EXPECT_EQ(test::OnDiskSecurityText(path), expected);
    const std::wstring userPath = CreateStagingDirectory(test::MakeScratchFolder(L"user"), false);
    EXPECT_NE(test::OnDiskSecurityText(userPath).find(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + test::CurrentUserSidText() + L")"),
              std::wstring::npos);
}

TEST(StagingDirectory, RefusalsBeforeAnythingIsCreated) {
    const std::wstring parent = test::MakeScratchFolder(L"refusals");
    EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(parent + L"\\missing\\deeper", true); }),
              "Create private staging directory (Windows error 3)");
    EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(L"relative", true); }),
              "Only ordinary absolute local Windows paths are supported");
    const std::wstring linkRoot = test::MakeLinkFixture(L"refusals");
    ASSERT_FALSE(linkRoot.empty()) << "could not make a symbolic link";
    for (const std::wstring& below : {linkRoot + L"\\link", linkRoot + L"\\link\\inside"}) {
        EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(below, true); }), "Reparse points are not allowed in installer paths");
    }
    EXPECT_TRUE(test::ReadTree(linkRoot + L"\\real").empty()) << "nothing was created through the link";
}

// On FAT and exFAT the protected list would be asked for and silently not kept. Wine reports NTFS for
// every drive, so the volume is reported through the seam.
TEST(StagingDirectory, AParentOnAVolumeWithoutAccessListsIsRefused) {
    const std::wstring parent = test::MakeScratchFolder(L"fat");
    const test::AppliedSecurity applied;
    {
        const test::ReportedVolumeWithoutAccessLists fat;
        for (const bool elevated : {true, false}) {
            EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(parent, elevated); }),
                      "Private staging directory's parent is on a volume without access lists (FAT32): " + WideToUtf8(parent));
        }
        EXPECT_TRUE(applied.Created().empty()) << "nothing was created";
    }
    EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(parent, true); }), "") << "the same parent on a volume with lists";

}

TEST(StagingDirectory, LockRefusesDeletionWhileHeld) {
    StagingDirectory staging = LockStagingDirectory(CreateStagingDirectory(test::MakeScratchFolder(L"lock"), true));
    ASSERT_TRUE(staging.lock.valid());
    // Nobody may open the directory for deletion while the lock lives.
    win::UniqueHandle deleter(::CreateFileW(ToExtendedLengthPath(staging.path).c_str(), DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_FALSE(deleter.valid());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::RemoveDirectoryW(ToExtendedLengthPath(staging.path).c_str()));

    EXPECT_EQ(FailureOf([] { LockStagingDirectory(L"C:\\kavoru-no-such-directory"); }),
              "Lock private staging directory (Windows error 2)");
}

TEST(StagingDirectory, LockRefusesAReparsePoint) {
    const std::wstring linkRoot = test::MakeLinkFixture(L"lock");
    ASSERT_FALSE(linkRoot.empty()) << "could not make a symbolic link";
    const std::wstring link = linkRoot + L"\\link";
    win::UniqueHandle probe(::CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    ::GetFileInformationByHandle(probe.get(), &information);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && IsWinePlatform()) {
        GTEST_SKIP() << "runs on Windows: Wine opens the target of a link even when asked for the link itself";
    }
    EXPECT_EQ(FailureOf([&] { LockStagingDirectory(link); }), "Unsafe private staging directory");
}

TEST(StagingDirectory, ProtectionGivesEveryEntryTheElevatedList) {
    const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"protect"), false);
    test::WriteFileBytes(path + L"\\content\\payload\\a.txt", "a");
    test::WriteFileBytes(path + L"\\content\\bootstrap\\b.ps1", "b");
    const std::wstring before = test::OnDiskSecurityText(path + L"\\content\\payload\\a.txt");

    ProtectExtractedTree(path, false);  // not elevated: nothing changes
    EXPECT_EQ(test::OnDiskSecurityText(path + L"\\content\\payload\\a.txt"), before);

    ProtectExtractedTree(path, true);
    const std::wstring expected = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (!PlatformKeepsDescriptors(path + L"\\content", expected)) {
        GTEST_SKIP() << "runs on Windows: Wine does not keep file security descriptors; the walk ran without failure";
    }
    for (const wchar_t* entry : {L"\\content", L"\\content\\payload", L"\\content\\payload\\a.txt", L"\\content\\bootstrap\\b.ps1"}) {
        EXPECT_EQ(test::OnDiskSecurityText(path + entry), expected) << WideToUtf8(entry);
    }
}

TEST(StagingDirectory, ALinkPlantedInTheTreeStopsProtection) {
    const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"planted"), true);
    test::WriteFileBytes(path + L"\\content\\payload\\a.txt", "a");
    // What a hostile process could do between extraction and protection.
    const std::wstring planted = path + L"\\content\\payload\\planted";
    ASSERT_TRUE(test::MakeDirectoryLink(test::MakeScratchFolder(L"elsewhere"), planted));
    EXPECT_EQ(FailureOf([&] { ProtectExtractedTree(path, true); }), "Reparse point in extracted package");
}

TEST(StagingDirectory, ProtectionReachesEntriesPastTheOldPathLimit) {
    // A link planted far below the 260-character mark must still be found: a walk that loses its
    // way there reports success having touched nothing.
    const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"deep"), true);
    std::wstring folder = path + L"\\content";
    while (folder.size() < 700) folder += L"\\" + std::wstring(40, L's');
    test::WriteFileBytes(ToExtendedLengthPath(folder) + L"\\a.txt", "a");
    ASSERT_TRUE(test::PathExists(ToExtendedLengthPath(folder + L"\\a.txt")));
    ProtectExtractedTree(path, true);

    ASSERT_TRUE(test::MakeDirectoryLink(test::MakeScratchFolder(L"elsewhere"), folder + L"\\planted"));
    EXPECT_EQ(FailureOf([&] { ProtectExtractedTree(path, true); }), "Reparse point in extracted package");
}

TEST(StagingDirectory, ParentIsUsedAsResolved) {
    // "evil." and "evil " resolve to "evil": a link under such a name must not receive the
    // directory that was checked under the other name.
    const std::wstring root = test::MakeScratchFolder(L"trailing");
    const std::wstring target = test::MakeScratchFolder(L"trailing-target");
    for (const wchar_t* name : {L"evil.", L"evil "}) {
        ASSERT_TRUE(test::MakeDirectoryLink(target, root + L"\\" + name)) << WideToUtf8(name);
        EXPECT_EQ(FailureOf([&] { CreateStagingDirectory(root + L"\\" + name, true); }),
                  "Create private staging directory (Windows error 3)");
    }
    EXPECT_TRUE(test::ReadTree(target).empty()) << "nothing was created through the link";
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileW((target + L"\\KavoruSetup-*").c_str(), &data);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a staging directory appeared behind the link";
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);

    // With an ordinary folder of the resolved name, the directory goes there.
    const std::wstring plain = test::MakeScratchFolder(L"plain");
    const std::wstring created = CreateStagingDirectory(plain + L".", true);
    EXPECT_EQ(created.substr(0, plain.size() + 1), plain + L"\\");

    // A trailing "/" is an ordinary separator, not an empty last component.
    const std::wstring slashed = CreateStagingDirectory(plain + L"/", true);
    EXPECT_EQ(slashed.substr(0, plain.size() + 13), plain + L"\\KavoruSetup-");
    EXPECT_TRUE(test::PathExists(slashed));
}

// What the installer asks for is observable even where the platform keeps no list (Wine): the
// checks above that read the list back skip there, these do not.
TEST(StagingDirectory, EachDirectoryIsCreatedWithTheListItsElevationCallsFor) {
    const struct {
        bool elevated;
        std::wstring list;
    } cases[] = {
        {true, kElevatedStagingSddl},
        {false, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + test::CurrentUserSidText() + L")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
        test::ReportedElevation elevation(c.elevated);
        test::AppliedSecurity applied;
        const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"asked-list"));
        EXPECT_EQ(applied.Created(), (std::map<std::wstring, std::wstring>{{ToExtendedLengthPath(path), c.list}}));
        EXPECT_TRUE(applied.Protected().empty());
    }
}

TEST(StagingDirectory, ProtectionAsksForTheElevatedOwnerAndAProtectedListOnEveryEntry) {
    const std::wstring path = CreateStagingDirectory(test::MakeScratchFolder(L"asked-protection"), true);
    test::WriteFileBytes(path + L"\\content\\payload\\a.txt", "a");
    test::WriteFileBytes(path + L"\\content\\bootstrap\\b.ps1", "b");
    ASSERT_TRUE(::CreateDirectoryW((path + L"\\content\\empty").c_str(), nullptr));
    {
        test::ReportedElevation elevation(false);
        test::AppliedSecurity applied;
        ProtectExtractedTree(path);
        EXPECT_TRUE(applied.Protected().empty()) << "not elevated: nothing is changed";
    }
    test::ReportedElevation elevation(true);
    test::AppliedSecurity applied;
    ProtectExtractedTree(path);
    std::map<std::wstring, std::wstring> expected;
    for (const wchar_t* entry : {L"\\content", L"\\content\\payload", L"\\content\\payload\\a.txt", L"\\content\\bootstrap",
                                 L"\\content\\bootstrap\\b.ps1", L"\\content\\empty"}) {
        expected[ToExtendedLengthPath(path + entry)] = test::kProtectedEntrySddl;
    }
    EXPECT_EQ(applied.Protected(), expected);
    EXPECT_TRUE(applied.Created().empty());
}

TEST(StagingDirectory, AHeldDirectoryThePlatformReportsAsALinkOrCannotDescribeIsRefused) {
    const std::wstring existing = CreateStagingDirectory(test::MakeScratchFolder(L"held-check"), true);
    const struct {
        const char* what;
        bool readable;
    } cases[] = {{"reported as a reparse point", true}, {"information unreadable", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SecurityCalls& calls = CurrentSecurityCalls();
        calls.readHeldInformation = [real = calls.readHeldInformation, readable = c.readable](
                                        HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
            if (!readable) return false;
            const bool read = real(handle, information);
            information.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return read;
        };
        EXPECT_EQ(FailureOf([&] { LockStagingDirectory(existing); }), "Unsafe private staging directory");
        EXPECT_EQ(FailureOf([&] { CreateLockedStagingDirectory(test::MakeScratchFolder(L"held-new"), true); }),
                  "Unsafe private staging directory");
        ResetSecurityCalls();
    }
    EXPECT_TRUE(LockStagingDirectory(existing).lock.valid()) << "the same directory is accepted as it is";
}

// Volume and file index of an open file or folder.
std::pair<DWORD, uint64_t> Identity(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &information));
    return {information.dwVolumeSerialNumber, (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

TEST(StagingDirectory, TheLockIsTheDirectoryCreated) {
    const std::wstring parent = test::MakeScratchFolder(L"created-lock");
    StagingDirectory staging = CreateLockedStagingDirectory(parent, true);
    ASSERT_TRUE(staging.lock.valid());
    win::UniqueHandle probe(::CreateFileW(ToExtendedLengthPath(staging.path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(probe.valid());
    EXPECT_EQ(Identity(staging.lock.get()), Identity(probe.get()));
    win::UniqueHandle deleter(::CreateFileW(ToExtendedLengthPath(staging.path).c_str(), DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_FALSE(deleter.valid()) << "held without delete sharing from the moment it was made";

    // Nothing is created when the parent is missing.
    EXPECT_EQ(FailureOf([&] { CreateLockedStagingDirectory(L"C:\\kavoru-no-such-parent\\x", true); }),
              "Create private staging directory (Windows error 3)");
}

// Whatever later step finds the folder by its path again must find the held one: a parent swapped
// in between would otherwise steer the extraction, the protection, a copy or a child's start.
TEST(StagingDirectory, APathThatNoLongerLeadsToTheHeldFolderIsRefused) {
    const std::wstring parent = test::MakeScratchFolder(L"swapped-parent");
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\inner").c_str(), nullptr));
    const StagingDirectory staging = CreateLockedStagingDirectory(parent + L"\\inner", true);
    EXPECT_EQ(FailureOf([&] { CheckStagingAtItsPath(staging); }), "");

    if (!::MoveFileExW(ToExtendedLengthPath(parent + L"\\inner").c_str(), ToExtendedLengthPath(parent + L"\\away").c_str(),
                       0)) {
        GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    }
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\inner").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(staging.path.c_str(), nullptr));
    EXPECT_EQ(FailureOf([&] { CheckStagingAtItsPath(staging); }),
              "Private staging directory is no longer at its path: " + WideToUtf8(staging.path));
}

}  // namespace
}  // namespace kavoru

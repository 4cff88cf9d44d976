#include "fs/folder_trust.h"

#include <windows.h>
#include <sddl.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/known_folders.h"
#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/path_rules.h"
#include "support/applied_security.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

std::optional<std::string> ReasonFor(const wchar_t* sddl, PSID alsoTrusted = nullptr, bool driveRoot = false) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.receive(), nullptr))
        << sddl;
    return driveRoot ? UntrustedDriveRootAccess(descriptor.get(), alsoTrusted) : UntrustedWriteAccess(descriptor.get(), alsoTrusted);
}

// "C:\" as Windows 10 and 11 ship it: signed-in users may create folders in it and get Modify on
// what they create there.
constexpr wchar_t kShippedDriveRoot[] =
    L"O:S-1-5-80-956008885-3418522649-1831038044-1850803589-2714191960"
    L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
constexpr wchar_t kInheritedModify[] = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)";

constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1850803589-2714191960";

TEST(FolderTrust, OnlyAdministratorsSystemAndTrustedInstallerMayOwnOrChangeIt) {
    struct Case {
        std::wstring sddl;
        std::optional<std::string> reason;
    };
    const std::wstring ti = kTrustedInstaller;
    const Case cases[] = {
        // What the elevated half creates, and Program Files as Windows ships it.
        {kProtectedInstallFolderSddl, std::nullopt},
        {L"O:" + ti + L"D:PAI(A;;FA;;;" + ti + L")(A;OICIIO;GA;;;" + ti + L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
         L"(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)",
         std::nullopt},
        {L"O:SYD:(A;;FA;;;SY)", std::nullopt},
        // A deny entry takes nothing away from the trusted accounts' rule.
        {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", std::nullopt},
        // Owned by somebody else: the owner can always rewrite the list.
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", "owned by S-1-5-21-1-2-3-1001"},
        // A folder made below C:\ inherits "Authenticated Users: Modify".
        {L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;BU)",
         "S-1-5-11 may change it"},
        // Any single changing right is enough: adding a file, deleting a child, the list, the owner.
        {L"O:BAD:(A;;FA;;;BA)(A;;0x100002;;;BU)", "S-1-5-32-545 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;WD)", "S-1-1-0 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1001)", "S-1-5-21-1-2-3-1001 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;;GW;;;IU)", "S-1-5-4 may change it"},
        // Entries that only apply to what is created inside still count, but for the creator's own.
        {L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;AU)", "S-1-5-11 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;CO)", std::nullopt},
        // Reading and running is what everybody may.
        {L"O:BAD:(A;;FA;;;BA)(A;;0x1200a9;;;WD)", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReasonFor(c.sddl.c_str()), c.reason) << std::string(c.sddl.begin(), c.sddl.end());
    }
}

TEST(FolderTrust, NoListAtAllAdmitsEveryone) {
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    win::UniqueLocal<PSID> administrators;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"BA", administrators.receive()));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators.get(), FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_EQ(UntrustedWriteAccess(&descriptor), "no access list");
}

TEST(FolderTrust, AnotherTrustedAccountCountsOnlyWhenNamed) {
    // Wine reports every file as owned by, and fully open to, the account itself.
    const wchar_t* wineView = L"O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)";
    EXPECT_EQ(ReasonFor(wineView), "owned by S-1-5-21-0-0-0-1000");
    win::UniqueLocal<PSID> account;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-0-0-0-1000", account.receive()));
    EXPECT_EQ(ReasonFor(wineView, account.get()), std::nullopt);
}

TEST(FolderTrust, ADriveRootMayOnlyLetOthersCreateFolders) {
    const struct {
        std::wstring sddl;
        std::optional<std::string> asRoot;
        std::optional<std::string> asFolder;  // the same list one level lower
    } cases[] = {
        {kShippedDriveRoot, std::nullopt, "S-1-5-11 may change it"},
        {L"O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;CI;LC;;;BU)", std::nullopt, "S-1-5-32-545 may change it"},
        // A data volume's root that gives signed-in users Modify on itself.
        {L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", "S-1-5-11 may change it", "S-1-5-11 may change it"},
        // Files in the root, deleting its children, its list: no more than creating folders.
        {L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;AU)", "S-1-5-11 may change it", "S-1-5-11 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;AU)", "S-1-5-11 may change it", "S-1-5-11 may change it"},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;WD)(A;;WD;;;WD)", "S-1-1-0 may change it", "S-1-1-0 may change it"},
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", "owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.sddl));
        EXPECT_EQ(ReasonFor(c.sddl.c_str(), nullptr, true), c.asRoot);
        EXPECT_EQ(ReasonFor(c.sddl.c_str()), c.asFolder);
    }
}

TEST(FolderTrust, PathLevelsRunFromTheDriveRootDown) {
    const struct {
        std::wstring path;
        std::vector<std::wstring> levels;
    } cases[] = {
        {L"C:\\", {L"C:\\"}},
        {L"C:\\Kavoru Access", {L"C:\\", L"C:\\Kavoru Access"}},
        {L"C:\\Kavoru Access\\", {L"C:\\", L"C:\\Kavoru Access"}},
        {L"C:\\Node\\\\Access\\\\", {L"C:\\", L"C:\\Node", L"C:\\Node\\Access"}},
        {L"D:\\a/b", {L"D:\\", L"D:\\a", L"D:\\a\\b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PathLevelsFromRoot(c.path), c.levels) << WideToUtf8(c.path);
}

// Each level is asked for its own list, from the root down, until the first one others can change;
// levels that do not exist are not asked.
TEST(FolderTrust, TheFirstLevelOthersCanChangeIsNamed) {
    const std::wstring parent = test::MakeScratchFolder(L"chain");
    const std::wstring location = parent + L"\\Node\\Access";
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\Node").c_str(), nullptr));
    const std::vector<std::wstring> levels = PathLevelsFromRoot(location);
    const std::wstring root = levels.front();
    const std::wstring userOwned = L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)";
    const struct {
        std::map<std::wstring, std::wstring> reported;
        std::optional<std::wstring> folder;
        std::string reason;
    } cases[] = {
        {{{root, kShippedDriveRoot}}, std::nullopt, ""},
        {{{root, kShippedDriveRoot}, {parent, userOwned}}, parent, "owned by S-1-5-21-1-2-3-1001"},
        {{{parent + L"\\Node", kInheritedModify}}, parent + L"\\Node", "S-1-5-11 may change it"},
        // The highest one is named; the one below it would be renamed away with it.
        {{{levels[1], userOwned}, {parent + L"\\Node", kInheritedModify}}, levels[1], "owned by S-1-5-21-1-2-3-1001"},
        {{{root, L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)"}}, root, "S-1-5-11 may change it"},
    };
    for (const auto& c : cases) {
        // Every existing level is reported, so that the account's own profile, which holds TEMP
        // on Windows, is not what the case finds.
        std::map<std::wstring, std::wstring> reportedLevels = c.reported;
        for (auto level = levels.begin(); level + 1 != levels.end(); ++level) {
            reportedLevels.emplace(*level, level == levels.begin() ? kShippedDriveRoot : kProtectedInstallFolderSddl);
        }
        const test::ReportedEntrySecurity reported(reportedLevels);
        const std::optional<UntrustedLevel> level = FirstUntrustedLevel(location);
        ASSERT_EQ(level.has_value(), c.folder.has_value()) << (level ? WideToUtf8(level->folder) : "none");
        if (level) {
            EXPECT_EQ(level->folder, *c.folder);
            EXPECT_EQ(level->reason, c.reason);
        } else {
            std::vector<std::wstring> existing(levels.begin(), levels.end() - 1);
            for (std::wstring& path : existing) path = ToExtendedLengthPath(path);
            EXPECT_EQ(reported.Asked(), existing) << "every existing level from the root, and not the missing one";
        }
    }
}

TEST(FolderTrust, AReparsePointOnTheWayIsRefusedAsALevel) {
    const std::wstring root = test::MakeLinkFixture(L"chain-link");
    ASSERT_FALSE(root.empty()) << "could not make a symbolic link";
    // Every level the lists of are read reported as administrators' own (on Windows the fixture lies
    // in the account's own profile): what is judged here is the link alone.
    std::map<std::wstring, std::wstring> trusted;
    for (const std::wstring& level : PathLevelsFromRoot(root + L"\\real\\inside")) trusted.emplace(level, kProtectedInstallFolderSddl);
    const test::ReportedEntrySecurity reported(trusted);
    for (const std::wstring& location : {root + L"\\link", root + L"\\link\\inside", root + L"\\link\\not-yet\\deeper"}) {
        const std::optional<UntrustedLevel> level = FirstUntrustedLevel(location);
        ASSERT_TRUE(level.has_value()) << WideToUtf8(location);
        EXPECT_EQ(level->folder, root + L"\\link");
        EXPECT_EQ(level->reason, "a reparse point");
    }
    EXPECT_EQ(FirstUntrustedLevel(root + L"\\real\\inside"), std::nullopt);
}

// The lists as the disk keeps them: Program Files and the drive root above it as Windows ships them
// pass, a folder an administrator made below the drive root inherits what the root gives signed-in
// users ("Authenticated Users: Modify") and does not, and neither does anything in the account's
// own profile (its TEMP).
TEST(FolderTrust, TheListsOnDiskOfEveryLevelAreJudged) {
    EXPECT_EQ(FirstUntrustedLevel(ProgramFilesFolder() + L"\\Kavoru Gateway"), std::nullopt);
    if (IsWinePlatform()) {
        GTEST_SKIP() << "runs on Windows: Wine keeps no access lists and reports every folder as the account's own";
    }
    const std::wstring belowRoot = ProgramFilesFolder().substr(0, 3) + L"kavoru-test-chain-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(belowRoot.c_str(), nullptr));
    const std::optional<UntrustedLevel> madeBelowRoot = FirstUntrustedLevel(belowRoot + L"\\Access");
    ::RemoveDirectoryW(belowRoot.c_str());
    ASSERT_TRUE(madeBelowRoot.has_value());
    EXPECT_EQ(madeBelowRoot->folder, belowRoot);
    // Authenticated Users on Windows 10 and 11, Users on Windows Server: whoever the root lets in.
    EXPECT_TRUE(madeBelowRoot->reason.ends_with(" may change it")) << madeBelowRoot->reason;

    const std::wstring temp = test::MakeScratchFolder(L"chain-profile");
    const std::optional<UntrustedLevel> inProfile = FirstUntrustedLevel(temp);
    ASSERT_TRUE(inProfile.has_value());
    EXPECT_TRUE(temp.starts_with(inProfile->folder)) << WideToUtf8(inProfile->folder);
}

}  // namespace
}  // namespace kavoru

#include "transaction/install_location.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "support/applied_security.h"
#include "support/test_support.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::FailureOf;

constexpr wchar_t kProgramFiles[] = L"C:\\Program Files";
constexpr wchar_t kManaged[] = L"C:\\Program Files\\Kavoru Gateway";

std::string Decide(std::wstring_view role, const std::wstring& requested, const std::optional<std::wstring>& registered) {
    try {
        return "= " + WideToUtf8(DecideInstallLocation({role, requested, registered, kProgramFiles}));
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

TEST(InstallLocation, GatewayAndServerGoWhereTheMachineSaysWhateverTheRequest) {
    const std::wstring registered = L"D:\\Apps\\Kavoru Gateway";
    struct Case {
        std::wstring_view role;
        std::wstring requested;
        std::optional<std::wstring> registered;
        std::string outcome;
    } cases[] = {
        {L"gateway", kManaged, std::nullopt, "= C:\\Program Files\\Kavoru Gateway"},
        {L"gateway", L"c:\\program files\\kavoru gateway\\", std::nullopt, "= C:\\Program Files\\Kavoru Gateway"},
        {L"gateway", L"C:\\users\\Public\\gw", std::nullopt,
         "Install directory is not the managed location C:\\Program Files\\Kavoru Gateway: C:\\users\\Public\\gw"},
        {L"gateway", registered, registered, "= D:\\Apps\\Kavoru Gateway"},
        // An upgrade stays where the registration says, not where Program Files would be.
        {L"gateway", kManaged, registered,
         "Install directory is not the managed location D:\\Apps\\Kavoru Gateway: C:\\Program Files\\Kavoru Gateway"},
        {L"server", kServerLocationDescription, std::nullopt, "= C:\\Program Files\\Kavoru Gateway"},
        {L"server", kServerLocationDescription, registered, "= D:\\Apps\\Kavoru Gateway"},
        {L"server", kManaged, std::nullopt, "= C:\\Program Files\\Kavoru Gateway"},
        {L"server", L"C:\\users\\Public\\svc", std::nullopt,
         "Install directory is not the managed location C:\\Program Files\\Kavoru Gateway: C:\\users\\Public\\svc"},
        // Only the server's window has a description to pass.
        {L"gateway", kServerLocationDescription, std::nullopt,
         "Install directory is not the managed location C:\\Program Files\\Kavoru Gateway: " +
             WideToUtf8(kServerLocationDescription)},
        {L"access", L"C:\\Kavoru Access", std::nullopt, "= C:\\Kavoru Access"},
        {L"access", L"C:\\Kavoru Access", std::wstring(L"c:\\kavoru access\\"), "= C:\\Kavoru Access"},
        // The registration is one per machine: no silent re-pointing away from another installation.
        {L"access", L"C:\\Kavoru Access", std::wstring(kManaged),
         "Another installation is registered in C:\\Program Files\\Kavoru Gateway; uninstall it before installing "
         "into C:\\Kavoru Access"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decide(c.role, c.requested, c.registered), c.outcome) << WideToUtf8(c.requested);
    }
}

TEST(InstallLocation, TheElevatedRunTakesProgramFilesFromTheSystemAndRefusesAnotherFolder) {
    const test::ScopedRegistration none(std::nullopt);
    const test::ScopedEnvironment planted(L"ProgramFiles", L"C:\\users\\Public\\Planted");
    EXPECT_EQ(InstallLocationForElevatedRun(kManaged), kManaged);
    EXPECT_EQ(FailureOf([] { InstallLocationForElevatedRun(L"C:\\users\\Public\\Planted\\Kavoru Gateway"); }),
              "Install directory is not the managed location C:\\Program Files\\Kavoru Gateway: "
              "C:\\users\\Public\\Planted\\Kavoru Gateway");
}

constexpr wchar_t kInheritedModify[] = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)";
constexpr wchar_t kUserOwned[] = L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)";

// Every level on the way reported as administrators' own, but for the ones given.
std::map<std::wstring, std::wstring> Levels(const std::wstring& location, std::map<std::wstring, std::wstring> given) {
    const std::vector<std::wstring> levels = PathLevelsFromRoot(location);
    for (const std::wstring& level : levels) given.emplace(level, kProtectedInstallFolderSddl);
    return given;
}

// A location is taken only when nobody but administrators can change it or any folder above it;
// the refusal names the folder and why, and changes nothing. The registered installation is no
// exception: a registration made into such a folder leads every later run there.
TEST(InstallLocation, EveryLevelFromTheDriveRootDownMustBeAdministratorsOnly) {
    const std::wstring parent = test::MakeScratchFolder(L"prepared");
    const std::wstring folder = parent + L"\\Access";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    test::WriteFileBytes(folder + L"\\planted.exe", "MZ");
    const std::string refused = "Install directory can be changed by non-administrators";
    const struct {
        std::wstring location;
        std::map<std::wstring, std::wstring> reported;
        std::optional<std::wstring> registered;
        std::string failure;
    } cases[] = {
        {folder, {}, std::nullopt, ""},
        {folder, {{folder, kInheritedModify}}, std::nullopt, refused + " (S-1-5-11 may change it): " + WideToUtf8(folder)},
        {folder, {{folder, kUserOwned}}, std::nullopt, refused + " (owned by S-1-5-21-1-2-3-1001): " + WideToUtf8(folder)},
        {folder, {{parent, kUserOwned}}, std::nullopt,
         refused + " through " + WideToUtf8(parent) + " (owned by S-1-5-21-1-2-3-1001): " + WideToUtf8(folder)},
        {folder, {{parent, kInheritedModify}}, folder,
         refused + " through " + WideToUtf8(parent) + " (S-1-5-11 may change it): " + WideToUtf8(folder)},
        {folder, {{folder, kInheritedModify}}, folder, refused + " (S-1-5-11 may change it): " + WideToUtf8(folder)},
        // A folder still to be made is judged by the folders above it.
        {folder + L"\\new", {{folder + L"\\new", kInheritedModify}}, std::nullopt, ""},
        {folder + L"\\new\\deeper", {{folder, kInheritedModify}}, std::nullopt,
         refused + " through " + WideToUtf8(folder) + " (S-1-5-11 may change it): " + WideToUtf8(folder + L"\\new\\deeper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.location));
        const test::ScopedRegistration registration(c.registered);
        const test::ReportedEntrySecurity reported(Levels(c.location, c.reported));
        EXPECT_EQ(FailureOf([&] { CheckInstallFolderChain(c.location); }), c.failure);
        // What does not exist yet is not held, and was judged above.
        EXPECT_EQ(FailureOf([&] { HoldExistingInstallFolder(c.location, false); }),
                  test::PathExists(c.location) ? c.failure : "");
    }
    EXPECT_TRUE(test::PathExists(folder + L"\\planted.exe"));
    EXPECT_FALSE(test::PathExists(folder + L"\\new"));
}

// The access role's request goes through the same check before anything else is decided on.
TEST(InstallLocation, TheElevatedRunChecksTheChainOfTheLocationItDecides) {
    const std::wstring folder = test::MakeScratchFolder(L"decided");
    const test::ScopedRegistration registered(folder);
    const test::ReportedEntrySecurity reported(Levels(folder, {{folder, kInheritedModify}}));
    EXPECT_EQ(FailureOf([&] { InstallLocationForElevatedRun(folder); }),
              "Install directory can be changed by non-administrators (S-1-5-11 may change it): " + WideToUtf8(folder));
}

// FAT and exFAT keep no list: the protected folder would be anybody's. Wine reports NTFS for every
// drive, so the volume is reported through the seam.
TEST(InstallLocation, AVolumeWithoutAccessListsIsRefused) {
    const std::wstring parent = test::MakeInstallScratchFolder(L"fat");
    const test::ScopedRegistration none(std::nullopt);
    const test::AppliedSecurity applied;
    {
        const test::ReportedVolumeWithoutAccessLists fat;
        for (const std::wstring& location : {parent, parent + L"\\Access\\Node"}) {
            const std::string failure =
                "Install directory is on a volume without access lists (FAT32): " + WideToUtf8(location);
            EXPECT_EQ(FailureOf([&] { CheckInstallFolderChain(location); }), failure);
            EXPECT_EQ(FailureOf([&] { CreateInstallFolder(location); }), failure);
        }
        EXPECT_EQ(FailureOf([&] { HoldExistingInstallFolder(parent, false); }),
                  "Install directory is on a volume without access lists (FAT32): " + WideToUtf8(parent));
    }
    EXPECT_TRUE(applied.Created().empty()) << "nothing was created";
    EXPECT_EQ(FailureOf([&] { CheckInstallFolderChain(parent + L"\\Access"); }), "");
}

// Folders typed as people type them name the folder they lead to: the levels made are each made
// once, and the folder the script gets has no trailing separator.
TEST(InstallLocation, TypedFoldersAreCreatedAsThePathRulesResolveThem) {
    const std::wstring parent = test::MakeInstallScratchFolder(L"typed");
    for (const std::wstring& typed : {parent + L"\\Kavoru Access\\", parent + L"\\Kavoru Access\\\\Node\\\\",
                                      parent + L"\\.\\Kavoru Access\\.\\Node\\."}) {
        SCOPED_TRACE(WideToUtf8(typed));
        const std::wstring resolved = ResolveInstallerPath(typed);
        const bool node = typed.find(L"Node") != std::wstring::npos;
        const std::wstring expected = parent + (node ? L"\\Kavoru Access\\Node" : L"\\Kavoru Access");
        HeldInstallFolder held;
        EXPECT_EQ(FailureOf([&] { held = CreateInstallFolder(resolved); }), "");
        EXPECT_EQ(held.path, expected);
        EXPECT_TRUE(held.hold.valid());
        EXPECT_EQ(held.created.back(), expected);
        EXPECT_TRUE(test::PathExists(expected));
        EXPECT_EQ(HoldExistingInstallFolder(resolved, false).path, expected) << "the folder as it exists";
        held.hold.reset();
        RemoveCreatedFolders(held.created);
        EXPECT_FALSE(test::PathExists(parent + L"\\Kavoru Access"));
    }
}

TEST(InstallLocation, MissingFoldersAreCreatedProtectedHeldAndRemovedAgainOnlyWhenEmpty) {
    const std::wstring parent = test::MakeInstallScratchFolder(L"created");
    const std::wstring location = parent + L"\\Kavoru Access\\Node";
    HeldInstallFolder held;
    {
        const test::AppliedSecurity applied;
        held = CreateInstallFolder(location);
        const std::wstring asked = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
        EXPECT_EQ(applied.Created(), (std::map<std::wstring, std::wstring>{
                                         {ToExtendedLengthPath(parent + L"\\Kavoru Access"), asked},
                                         {ToExtendedLengthPath(location), asked}}));
    }
    EXPECT_EQ(held.created, (std::vector<std::wstring>{parent + L"\\Kavoru Access", location}));
    // Held from its creation: nobody may delete (or, on Windows, rename) it until the run ends.
    EXPECT_FALSE(::RemoveDirectoryW(location.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(FailureOf([&] { CheckInstallFolderAtItsPath(held); }), "");
    {
        const HeldInstallFolder again = CreateInstallFolder(location);
        EXPECT_TRUE(again.created.empty()) << "an existing folder is not created again";
        EXPECT_TRUE(again.hold.valid());
    }
    {
        // A folder somebody made between the run's first check and this step is not taken as ours.
        const test::ScopedRegistration none(std::nullopt);
        const std::wstring appeared = parent + L"\\Appeared";
        ASSERT_TRUE(::CreateDirectoryW(appeared.c_str(), nullptr));
        const test::ReportedEntrySecurity inherited(Levels(appeared, {{appeared, kInheritedModify}}));
        EXPECT_EQ(FailureOf([&] { CreateInstallFolder(appeared); }),
                  "Install directory can be changed by non-administrators (S-1-5-11 may change it): " +
                      WideToUtf8(appeared));
    }

    test::WriteFileBytes(location + L"\\left.txt", "kept");
    held.hold.reset();
    RemoveCreatedFolders(held.created);
    EXPECT_TRUE(test::PathExists(location + L"\\left.txt"));
    ASSERT_TRUE(::DeleteFileW((location + L"\\left.txt").c_str()));
    RemoveCreatedFolders(held.created);
    EXPECT_FALSE(test::PathExists(parent + L"\\Kavoru Access"));
    EXPECT_TRUE(test::PathExists(parent));
}

// The path the script gets must still lead to the folder checked and held. Windows refuses to rename
// a folder above a held one; Wine renames it anyway, and then the re-check refuses.
TEST(InstallLocation, AHeldFolderMovedAwayFromItsPathIsRefused) {
    const std::wstring parent = test::MakeInstallScratchFolder(L"moved");
    const std::wstring folder = parent + L"\\Node\\Access";
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\Node").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const test::ScopedRegistration none(std::nullopt);
    const HeldInstallFolder held = HoldExistingInstallFolder(folder, false);
    ASSERT_TRUE(held.hold.valid());
    EXPECT_EQ(FailureOf([&] { CheckInstallFolderAtItsPath(held); }), "");
    if (!::MoveFileExW((parent + L"\\Node").c_str(), (parent + L"\\Away").c_str(), 0)) {
        const DWORD error = ::GetLastError();
        EXPECT_FALSE(IsWinePlatform()) << "Wine renames a folder above a held one";
        EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
        return;
    }
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\Node").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(FailureOf([&] { CheckInstallFolderAtItsPath(held); }),
              "Install directory is no longer at its path: " + WideToUtf8(folder));
}

}  // namespace
}  // namespace kavoru

#include "transaction/install_location.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/text_conversion.h"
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

// An existing folder is taken only when it is the registered installation or only administrators
// can change it; the refusal names the folder and why, and changes nothing.
TEST(InstallLocation, AnExistingFolderOthersCanChangeIsRefused) {
    const std::wstring folder = test::MakeScratchFolder(L"prepared");
    test::WriteFileBytes(folder + L"\\planted.exe", "MZ");
    const test::ScopedRegistration none(std::nullopt);
    {
        const test::ReportedEntrySecurity inherited(L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)");
        EXPECT_EQ(FailureOf([&] { CheckExistingInstallFolder(folder); }),
                  "Install directory can be changed by non-administrators (S-1-5-11 may change it): " +
                      WideToUtf8(folder));
        EXPECT_EQ(inherited.Asked(), std::vector<std::wstring>{ToExtendedLengthPath(folder)});
    }
    {
        const test::ReportedEntrySecurity usersOwn(L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)");
        EXPECT_EQ(FailureOf([&] { CheckExistingInstallFolder(folder); }),
                  "Install directory can be changed by non-administrators (owned by S-1-5-21-1-2-3-1001): " +
                      WideToUtf8(folder));
    }
    EXPECT_TRUE(test::PathExists(folder + L"\\planted.exe"));
    {
        const test::ReportedEntrySecurity administrators(kProtectedInstallFolderSddl);
        EXPECT_EQ(FailureOf([&] { CheckExistingInstallFolder(folder); }), "");
    }
    {
        // The registered installation is the one an upgrade goes into, whatever its list says.
        const test::ScopedRegistration registered(folder);
        const test::ReportedEntrySecurity inherited(L"O:BAD:(A;OICI;FA;;;AU)");
        EXPECT_EQ(FailureOf([&] { CheckExistingInstallFolder(folder); }), "");
    }
    {
        // Nothing to check where nothing exists yet.
        const test::ReportedEntrySecurity inherited(L"O:BAD:(A;OICI;FA;;;AU)");
        EXPECT_EQ(FailureOf([&] { CheckExistingInstallFolder(folder + L"\\new"); }), "");
        EXPECT_TRUE(inherited.Asked().empty());
    }
}

TEST(InstallLocation, MissingFoldersAreCreatedProtectedAndRemovedAgainOnlyWhenEmpty) {
    const std::wstring parent = test::MakeScratchFolder(L"created");
    const std::wstring location = parent + L"\\Kavoru Access\\Node";
    std::vector<std::wstring> created;
    {
        const test::AppliedSecurity applied;
        created = CreateInstallFolder(location);
        const std::wstring asked = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
        EXPECT_EQ(applied.Created(), (std::map<std::wstring, std::wstring>{
                                         {ToExtendedLengthPath(parent + L"\\Kavoru Access"), asked},
                                         {ToExtendedLengthPath(location), asked}}));
    }
    EXPECT_EQ(created, (std::vector<std::wstring>{parent + L"\\Kavoru Access", location}));
    EXPECT_TRUE(CreateInstallFolder(location).empty()) << "an existing folder is not created again";
    {
        // A folder somebody made between the run's first check and this step is not taken as ours.
        const test::ScopedRegistration none(std::nullopt);
        const std::wstring appeared = parent + L"\\Appeared";
        ASSERT_TRUE(::CreateDirectoryW(appeared.c_str(), nullptr));
        const test::ReportedEntrySecurity inherited(L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)");
        EXPECT_EQ(FailureOf([&] { CreateInstallFolder(appeared); }),
                  "Install directory can be changed by non-administrators (S-1-5-11 may change it): " +
                      WideToUtf8(appeared));
    }

    test::WriteFileBytes(location + L"\\left.txt", "kept");
    RemoveCreatedFolders(created);
    EXPECT_TRUE(test::PathExists(location + L"\\left.txt"));
    ASSERT_TRUE(::DeleteFileW((location + L"\\left.txt").c_str()));
    RemoveCreatedFolders(created);
    EXPECT_FALSE(test::PathExists(parent + L"\\Kavoru Access"));
    EXPECT_TRUE(test::PathExists(parent));
}

}  // namespace
}  // namespace kavoru

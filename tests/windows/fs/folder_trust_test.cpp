#include "fs/folder_trust.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win/unique_handle.h"

namespace kavoru {
namespace {

std::optional<std::string> ReasonFor(const wchar_t* sddl, PSID alsoTrusted = nullptr) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.receive(), nullptr))
        << sddl;
    return UntrustedWriteAccess(descriptor.get(), alsoTrusted);
}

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

}  // namespace
}  // namespace kavoru

// Where the access role installs, with the role this program is built as: the folder the user
// chose is taken only when nobody but administrators can change it or any folder above it, and as
// the path rules resolve what was typed.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/text_conversion.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "support/applied_security.h"
#include "support/test_support.h"
#include "transaction/install_location.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::FailureOf;

TEST(AccessInstallLocation, AFolderBelowOneAUserMadeIsRefusedAndTypedFoldersResolve) {
    const test::ScopedRegistration none(std::nullopt);
    // A folder made below the drive root inherits "Authenticated Users: Modify" from it.
    const std::wstring userMade = test::MakeScratchFolder(L"users-node");
    std::map<std::wstring, std::wstring> reported{{userMade, L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)"}};
    for (const std::wstring& level : PathLevelsFromRoot(userMade + L"\\Access")) {
        reported.emplace(level, kProtectedInstallFolderSddl);
    }
    {
        const test::ReportedEntrySecurity security(reported);
        EXPECT_EQ(FailureOf([&] { InstallLocationForElevatedRun(userMade + L"\\Access"); }),
                  "Install directory can be changed by non-administrators through " + WideToUtf8(userMade) +
                      " (S-1-5-11 may change it): " + WideToUtf8(userMade) + "\\Access");
    }
    EXPECT_FALSE(test::PathExists(userMade + L"\\Access"));

    const std::wstring parent = test::MakeInstallScratchFolder(L"typed-access");
    for (const std::wstring& typed : {parent + L"\\Kavoru Access\\", parent + L"\\\\Kavoru Access", parent + L"\\.\\Kavoru Access\\."}) {
        EXPECT_EQ(InstallLocationForElevatedRun(typed), parent + L"\\Kavoru Access") << WideToUtf8(typed);
    }
}

}  // namespace
}  // namespace kavoru

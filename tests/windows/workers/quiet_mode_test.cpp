// The quiet mode's own checks, in this process: the registered location's folders are judged before
// anything else happens (the configuration's inspection extracts the package and starts the gateway
// program; the hand-over makes a temporary uninstaller), for the installation and the uninstallation
// alike. Wine keeps no access lists, so a folder a user owns is reported through the seam.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/quiet_mode.h"
#include "core/text_conversion.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "support/applied_security.h"
#include "support/test_support.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::FailureOf;

TEST(QuietMode, ARegistrationBelowAFolderAUserOwnsIsRefusedBeforeAnythingElse) {
    const std::wstring temp = test::MakeScratchFolder(L"quiet-temp");
    const test::ScopedEnvironment tempVariable{L"TEMP", temp};
    const std::wstring userFolder = test::MakeInstallScratchFolder(L"quiet-users-node");
    const std::wstring installed = userFolder + L"\\Kavoru Gateway";
    test::WriteFileBytes(installed + L"\\MANIFEST-SHA256.txt", "");
    const test::ScopedRegistration registration{installed};
    std::map<std::wstring, std::wstring> reported{
        {userFolder, L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)"}};
    for (const std::wstring& level : PathLevelsFromRoot(installed)) reported.emplace(level, kProtectedInstallFolderSddl);
    const test::ReportedEntrySecurity security(reported);
    for (const bool uninstall : {false, true}) {
        SCOPED_TRACE(uninstall ? "uninstallation" : "upgrade");
        LaunchSettings settings;
        settings.uninstallMode = uninstall;
        settings.installDirectory = installed;
        EntryOptions options;
        options.quiet = true;
        EXPECT_EQ(FailureOf([&] { RunQuietMode(settings, options); }),
                  "Install directory can be changed by non-administrators through " + WideToUtf8(userFolder) +
                      " (owned by S-1-5-21-1-2-3-1001): " + WideToUtf8(installed));
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((temp + L"\\KavoruSetup-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a staging folder was made";
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
}

}  // namespace
}  // namespace kavoru

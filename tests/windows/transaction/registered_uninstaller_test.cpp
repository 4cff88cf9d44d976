#include "transaction/registered_uninstaller.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text_conversion.h"
#include "package/executable_identity.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

const std::string kDigestA(64, 'A');
const std::string kDigestB(64, 'B');

// The script writes CR LF, a hand-made manifest may have LF; only a whole line names the file.
TEST(RegisteredUninstaller, TheManifestsDigestOfTheUninstallerIsFoundByItsWholeLine) {
    const struct {
        std::string manifest;
        std::optional<std::string> digest;
    } cases[] = {
        {kDigestB + "  README.txt\r\n" + kDigestA + "  Uninstall.exe\r\n", kDigestA},
        {kDigestA + "  Uninstall.exe", kDigestA},
        {kDigestB + "  README.txt\n" + kDigestA + "  Uninstall.exe\n", kDigestA},
        {kDigestA + "  web/Uninstall.exe\r\n", std::nullopt},
        {kDigestA + "  Uninstall.exe.new\r\n", std::nullopt},
        {kDigestA + " Uninstall.exe\r\n", std::nullopt},
        {kDigestA.substr(1) + "  Uninstall.exe\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ManifestDigestOf(c.manifest, "Uninstall.exe"), c.digest) << c.manifest;
}

// A cut-off uninstallation has moved or removed the file: the manifest stands in for it.
TEST(RegisteredUninstaller, AMissingUninstallerIsKnownByTheManifestOnly) {
    const std::wstring folder = test::MakeScratchFolder(L"registered-uninstaller");
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    test::WriteFileBytes(uninstaller, "MZ the uninstaller");
    const std::string identity = ExecutableIdentity(uninstaller);
    test::WriteFileBytes(folder + L"\\MANIFEST-SHA256.txt", kDigestB + "  Uninstall.exe\r\n");
    EXPECT_EQ(RegisteredUninstallerIdentity(uninstaller), identity);  // the file, while it is there

    const std::wstring aside = test::MakeScratchFolder(L"registered-uninstaller-aside");
    ASSERT_TRUE(MoveUninstallerAside(uninstaller, aside));
    EXPECT_EQ(RegisteredUninstallerIdentity(uninstaller), kDigestB);
    PutUninstallerBack(uninstaller, aside);
    EXPECT_EQ(RegisteredUninstallerIdentity(uninstaller), identity);

    ASSERT_TRUE(MoveUninstallerAside(uninstaller, aside));
    ASSERT_TRUE(::DeleteFileW((folder + L"\\MANIFEST-SHA256.txt").c_str()));
    try {
        RegisteredUninstallerIdentity(uninstaller);
        ADD_FAILURE() << "a missing uninstaller without a manifest was accepted";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), ("Registered uninstaller is missing and the installation's manifest records none: " +
                                      WideToUtf8(uninstaller)).c_str());
    }
    // Without the manifest the folder holds no installation: nothing goes back into it.
    PutUninstallerBack(uninstaller, aside);
    EXPECT_EQ(::GetFileAttributesW(uninstaller.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace kavoru

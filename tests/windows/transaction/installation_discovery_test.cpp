/*
 * Checks what DefaultInstallDirectory and IsExistingInstallation make of the InstallLocation value
 * in the product's uninstall key. The fixture writes that value to the real machine-wide registry
 * and deletes the key after each test, so the tests need the right to write there and a machine
 * without a registration of its own. The first function proposes the registered folder or else the
 * one under Program Files; the second also wants the manifest file in the folder. The role check
 * at the end gets its values as arguments and needs no registry.
 */
#include "transaction/installation_discovery.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/environment.h"
#include "core/text_conversion.h"
#include "support/test_support.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway";

// Owns the product's registration for one test and removes it afterwards.
class Registration : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so no entry is left to mislead the next test.
    void TearDown() override { Remove(); }
    // Must name the same 64-bit view as Write, or a 32-bit build would look for the key elsewhere.
    // The result is ignored because the key may already be gone.
    static void Remove() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0); }
    static void Write(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // without the value.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(key, L"InstallLocation", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    static void Register(const std::wstring& location) {
        // The size is in bytes and includes the terminator: a location of 4 characters takes (4 +
        // 1) * 2 = 10.
        Write(REG_SZ, location.c_str(), static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
    }
    static std::wstring Fallback() { return L"C:\\Program Files\\Kavoru Gateway"; }
};

TEST_F(Registration, WithoutAnEntryTheProgramFilesFolderIsProposed) {
    // Starts from a missing key even if something other than these tests had left one.
    Remove();
    // The system's folder, whatever the environment of the one who started the installer says.
    const test::ScopedEnvironment planted(L"ProgramFiles", L"C:\\users\\Public\\Planted");
    EXPECT_EQ(DefaultInstallDirectory(), Fallback());
    EXPECT_FALSE(IsExistingInstallation(Fallback()));
}

TEST_F(Registration, ARegisteredLocationIsProposedAndRecognised) {
    const std::wstring location = test::MakeScratchFolder(L"Installed Gateway");
    test::WriteFileBytes(location + L"\\MANIFEST-SHA256.txt", "digests\n");
    Register(location);
    EXPECT_EQ(DefaultInstallDirectory(), location);

    std::wstring otherCase = location;
    // Raises ASCII letters only, a (97) to A (65); digits, separators and the drive's colon stay.
    for (wchar_t& c : otherCase) c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    const struct {
        std::wstring chosen;
        bool existing;
    } cases[] = {
        {location, true},
        {otherCase, true},
        {location + L"\\", false},  // nothing is normalised
        {location + L"x", false},
    };
    // On failure only the length of the path is shown, which does not tell the first two cases
    // apart.
    for (const auto& c : cases) EXPECT_EQ(IsExistingInstallation(c.chosen), c.existing) << c.chosen.size();

    // Without its marker the location is still proposed, but holds no installation.
    ASSERT_TRUE(::DeleteFileW((location + L"\\MANIFEST-SHA256.txt").c_str()));
    EXPECT_EQ(DefaultInstallDirectory(), location);
    EXPECT_FALSE(IsExistingInstallation(location));
}

TEST_F(Registration, OnlyAsciiLettersIgnoreCase) {
    const std::wstring location = test::MakeScratchFolder(L"umlaut") + L"\\Ä";
    test::WriteFileBytes(location + L"\\MANIFEST-SHA256.txt", "x");
    Register(location);
    EXPECT_TRUE(IsExistingInstallation(location));
    // Ä (U+00C4) and ä (U+00E4) lie 32 apart just like A and a, so a comparison that shifted
    // letters beyond a to z would wrongly accept this.
    EXPECT_FALSE(IsExistingInstallation(location.substr(0, location.size() - 1) + L"ä"));
}

TEST_F(Registration, UnreadableValuesCountAsAbsent) {
    const DWORD number = 7;
    // The value exists under the right name, but a number is not a path.
    Write(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(DefaultInstallDirectory(), Fallback());

    // Longer than the 32767 characters a Windows path can have, though the registry still stores
    // it. It replaces the number written above.
    const std::wstring tooLong(40000, L'a');
    Register(tooLong);
    EXPECT_EQ(DefaultInstallDirectory(), Fallback());
    EXPECT_FALSE(IsExistingInstallation(tooLong));
}

// One role's setup never takes over another role's registration; a registration of an older
// release, which names no role, is taken as before.
TEST(RegisteredRole, AnotherRolesRegistrationIsRefused) {
    const std::optional<std::wstring> location = L"C:\\Program Files\\Kavoru Gateway";
    // The case of a role is ignored, and no role at all is accepted, but an empty role counts as a
    // different one and is refused.
    const struct {
        const wchar_t* own;
        std::optional<std::wstring> registered;
        bool refused;
    } cases[] = {
        {L"gateway", L"gateway", false}, {L"gateway", L"Gateway", false}, {L"gateway", std::nullopt, false},
        {L"gateway", L"server", true},   {L"server", L"gateway", true},   {L"access", L"server", true},
        {L"gateway", L"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegisteredRoleRefusal(c.own, c.registered, location).has_value(), c.refused)
            << WideToUtf8(c.own) << " over " << (c.registered ? WideToUtf8(*c.registered) : "none");
    }
    // The message names the registered role first and this setup's own last. If there were no
    // refusal, the empty text would fail the comparison rather than throw.
    EXPECT_EQ(RegisteredRoleRefusal(L"gateway", L"server", location).value_or(""),
              "The server role is installed on this computer (C:\\Program Files\\Kavoru Gateway); this setup is for the "
              "gateway role and leaves that installation as it is");
}

}  // namespace
}  // namespace kavoru

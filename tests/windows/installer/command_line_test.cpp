// The installer executable run the way an administrator runs it from a shell: one line on
// standard error and exit code 1 for every refusal, nothing else printed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/wine_platform.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

std::wstring Installer() { return test::OutDirectory() + L"\\KavoruGatewaySetup.exe"; }

void ExpectRefusal(const test::ProcessResult& result, const std::string& message) {
    EXPECT_EQ(result.standardError, "Kavoru installer failed: " + message + "\n");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitCode, 1u);
}

TEST(InstallerCommandLine, RefusalsEndInOneStandardErrorLine) {
    const std::wstring file = test::MakeScratchFolder(L"cli") + L"\\a-file.txt";
    test::WriteFileBytes(file, "not a folder");
    const struct {
        std::vector<std::wstring> arguments;
        const char* message;
    } cases[] = {
        {{L"--Verify-Only"}, "Unknown installer argument"},
        {{L"--verify-only", L"extra"}, "Unknown installer argument"},
        {{L"--verify-only", L"--output"}, "Missing command line value"},
        {{L"--verify-only", L"--wait-parent", L"x"}, "invalid stoul argument"},
        {{L"--verify-only", L"--wait-parent", L"4294967296"}, "stoul argument out of range"},
        {{L"--verify-only", L"--wait-parent", L"12x"}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--wait-parent", L"7"}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--elevated"}, "Read-only verification cannot install or uninstall"},
        {{L"--extract-only", L"--uninstall"}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--original", L"C:\\Uninstall.exe"}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--output", L"C:\\kavoru-missing-output"}, "Verification output parent must already exist"},
        {{L"--verify-only", L"--output", file}, "Verification output parent must already exist"},
        {{L"--verify-only", L"--quiet"}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--settings", L""}, "Read-only verification cannot install or uninstall"},
        {{L"--verify-only", L"--ready-event", L"0"}, "Read-only verification cannot install or uninstall"},
        {{L"--settings", file}, "--settings and --ready-event need --quiet"},
        {{L"--quiet", L"--settings"}, "Missing command line value"},
        {{L"--verify-only", L"--output", L"relative\\folder"}, "Only ordinary absolute local Windows paths are supported"},
        {{L"--verify-only", L"--output", L"C:\\"}, "Only ordinary absolute local Windows paths are supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectRefusal(test::RunProcess(Installer(), c.arguments), c.message);
    }
}

bool TokenIsElevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return !::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
           elevation.TokenIsElevated != 0;
}

// What the same user's programs run with when they are not elevated. Wine keeps a limited token
// linked to its elevated one and starts processes with it. On Windows that linked token is no
// primary token, and a machine without UAC (a hosted CI runner) has none: there the limited token
// is made from this process's own, as UAC's filter makes it: Administrators for deny only, no
// privileges beyond change notification, medium integrity.
std::optional<win::UniqueHandle> LimitedToken() {
    win::UniqueHandle own;
    if (IsWinePlatform()) {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.receive())) return std::nullopt;
        TOKEN_LINKED_TOKEN linked{};
        DWORD size = 0;
        if (!::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) return std::nullopt;
        win::UniqueHandle limited(linked.LinkedToken);
        if (TokenIsElevated(limited.get())) return std::nullopt;
        return limited;
    }
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, own.receive())) {
        return std::nullopt;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    BYTE medium[SECURITY_MAX_SID_SIZE];
    DWORD mediumSize = sizeof medium;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !::CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &mediumSize)) {
        return std::nullopt;
    }
    SID_AND_ATTRIBUTES denied{administrators, 0};
    win::UniqueHandle limited;
    if (!::CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE | LUA_TOKEN, 1, &denied, 0, nullptr, 0, nullptr,
                                 limited.receive())) {
        return std::nullopt;
    }
    TOKEN_MANDATORY_LABEL label{{medium, SE_GROUP_INTEGRITY}};
    if (!::SetTokenInformation(limited.get(), TokenIntegrityLevel, &label, sizeof label + ::GetLengthSid(medium)) ||
        TokenIsElevated(limited.get())) {
        return std::nullopt;
    }
    return limited;
}

// Only Wine may lack a limited token; on Windows one is always made.
#define LIMITED_TOKEN_OR_SKIP(limited)                                                                        \
    std::optional<win::UniqueHandle> limited = LimitedToken();                                                \
    if (!limited && IsWinePlatform()) GTEST_SKIP() << "this Wine gives the process no linked limited token"; \
    ASSERT_TRUE(limited) << "no token without elevation could be made from this process's token (error "     \
                         << ::GetLastError() << ")"

TEST(InstallerCommandLine, ElevatedModeWithoutAnElevatedTokenIsRefused) {
    LIMITED_TOKEN_OR_SKIP(limited);
    ExpectRefusal(test::RunProcess(Installer(), {L"--elevated"}, {}, true, limited->get()),
                  "Elevated mode requires Windows administrator authorization");
    // The same token is refused nothing else: read-only verification needs no administrator.
    const test::ProcessResult verified = test::RunProcess(
        Installer(), {L"--verify-only", L"--output", test::MakeScratchFolder(L"limited-verify")}, {}, true, limited->get());
    EXPECT_EQ(verified.exitCode, 0u) << verified.standardError;
}

// A deployment tool that runs the quiet mode without elevation learns it from the code it knows
// (740, "elevation required"), and nothing has been extracted, installed or removed.
TEST(InstallerCommandLine, QuietModeWithoutAnElevatedTokenEndsWith740AndExtractsNothing) {
    LIMITED_TOKEN_OR_SKIP(limited);
    const std::wstring temp = test::MakeScratchFolder(L"quiet-limited-temp");
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"--quiet"}, std::vector<std::wstring>{L"--quiet", L"--uninstall"}}) {
        SCOPED_TRACE(arguments.size());
        const test::ProcessResult result =
            test::RunProcess(Installer(), arguments, {{L"TEMP", temp}, {L"TMP", temp}}, true, limited->get());
        EXPECT_EQ(result.standardError,
                  "Kavoru installer failed: Quiet mode requires administrator rights: run it elevated or as SYSTEM\n");
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.exitCode, 740u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "something was made in TEMP";
}

TEST(InstallerCommandLine, MissingTempIsReported) {
    ExpectRefusal(test::RunProcess(Installer(), {L"--verify-only"}, {{L"TEMP", std::nullopt}}),
                  "Missing required Windows environment variable");
}

TEST(InstallerCommandLine, ACopyNamedUninstallExeIsNeverAVerifier) {
    const std::wstring folder = test::MakeScratchFolder(L"uninstaller");
    const std::wstring copy = folder + L"\\UNINSTALL.EXE";
    ASSERT_TRUE(::CopyFileW(Installer().c_str(), copy.c_str(), TRUE));
    ExpectRefusal(test::RunProcess(copy, {L"--verify-only"}), "Read-only verification cannot install or uninstall");
    ExpectRefusal(test::RunProcess(copy, {L"--verify-only", L"--directory", folder}),
                  "Read-only verification cannot install or uninstall");
}

TEST(InstallerCommandLine, ServerBuildsOfferNoUninstallation) {
    const std::wstring server = test::OutDirectory() + L"\\KavoruServerSetup.exe";
    ExpectRefusal(test::RunProcess(server, {L"--uninstall"}), "Server maintenance uses the existing service management tools");
    const std::wstring copy = test::MakeScratchFolder(L"server") + L"\\Uninstall.exe";
    ASSERT_TRUE(::CopyFileW(server.c_str(), copy.c_str(), TRUE));
    ExpectRefusal(test::RunProcess(copy, {}), "Server maintenance uses the existing service management tools");
}

}  // namespace
}  // namespace kavoru

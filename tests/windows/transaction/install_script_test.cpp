#include "transaction/install_script.h"

#include "core/installer_role.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/json_reader.h"
#include "core/text_conversion.h"
#include "support/standin_only.h"
#include "transaction/gateway_exchange.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::CollectingSink;
using test::FailureOf;
using test::MakeScratchFolder;
using test::PathExists;
using test::ReadFileBytes;
using test::ScopedEnvironment;
using test::SplitLines;
using test::WriteFileBytes;

using Arguments = std::vector<std::wstring>;

// The form of these paths matters: the directory ends in a separator and the installer has forward
// slashes. Both are expected unchanged, except for {installer-extended}, where C:/Downloads turns
// into \\?\C:\Downloads.
const std::wstring kStaging = L"C:\\Users\\Ada\\Temp\\KavoruSetup-5D0F";
const std::wstring kInstallDirectory = L"C:\\Program Files\\Kavoru Gateway\\";
const std::wstring kInstaller = L"C:/Downloads/Kavoru Setup.exe";

struct ArgumentCase {
    std::string name;
    std::wstring action;
    std::wstring role;
    bool hasRequest;
    Arguments expected;
};

// The table the script's own tests bind it with (install-script-arguments.json), its placeholders
// filled in with this test's staging folder, install directory and installer.
std::vector<ArgumentCase> ArgumentCases() {
    // The texts go to the struct's fields by position, so their order must follow its declaration.
    constexpr JsonDocumentTexts kTableTexts = {
        "Empty argument table",          "Truncated argument table",     "Invalid argument table",
        "Argument table nesting exceeds its limit", "Duplicate argument table key",
        "Invalid argument table object", "Invalid argument table array", "Unexpected argument table data",
    };
    const JsonValue table =
        ParseJsonDocument(ReadFileBytes(test::WindowsPathFromUnix(KAVORU_INSTALL_SCRIPT_ARGUMENTS)), kTableTexts);
    std::vector<ArgumentCase> cases;
    for (const JsonValue& entry : Member(table, "cases").items) {
        ArgumentCase test{AsText(Member(entry, "name")), Utf8ToWide(AsText(Member(entry, "action"))),
                          Utf8ToWide(AsText(Member(entry, "role"))), AsFlag(Member(entry, "request")), {}};
        // The extended-length forms are written out by hand, so a mistake in the code that derives
        // them cannot slip into the expectation. Whoever changes kStaging or kInstaller has to
        // change them here too.
        const std::map<std::wstring, std::wstring> filled = {
            {L"{action}", test.action},
            {L"{role}", test.role},
            {L"{script}", L"\\\\?\\C:\\Users\\Ada\\Temp\\KavoruSetup-5D0F\\content\\bootstrap\\Install-Package.ps1"},
            {L"{payload}", L"\\\\?\\C:\\Users\\Ada\\Temp\\KavoruSetup-5D0F\\content\\payload"},
            {L"{directory}", kInstallDirectory},
            {L"{installer}", kInstaller},
            {L"{installer-extended}", L"\\\\?\\C:\\Downloads\\Kavoru Setup.exe"},
        };
        // Order counts, since the lists are compared item by item: the arguments common to all
        // cases come first, then the entry's own. The pointers lead into the table, which lives
        // until the function returns.
        for (const JsonValue* list : {&Member(table, "common"), &Member(entry, "then")}) {
            for (const JsonValue& item : list->items) {
                const std::wstring text = Utf8ToWide(AsText(item));
                // Only an item that is a placeholder as a whole is replaced. A misspelled one, or
                // one inside longer text, stays literal and then shows up as a mismatch.
                const auto placeholder = filled.find(text);
                test.expected.push_back(placeholder != filled.end() ? placeholder->second : text);
            }
        }
        cases.push_back(std::move(test));
    }
    return cases;
}

TEST(BuildInstallScriptArguments, FollowsTheTemplateForEachActionAndRole) {
    const std::vector<ArgumentCase> cases = ArgumentCases();
    // With an empty table the loop would compare nothing and the test would pass.
    ASSERT_FALSE(cases.empty()) << "the shared table has no cases";
    for (const ArgumentCase& test : cases) {
        EXPECT_EQ(BuildInstallScriptArguments(kStaging, test.action, kInstallDirectory, kInstaller, test.role,
                                              test.hasRequest),
                  test.expected)
            << test.name;
    }
}

// An empty directory and installer must vanish together with their parameter names; passed on as
// empty strings they would raise the count above 13.
TEST(BuildInstallScriptArguments, VerifyLeavesOutTheEmptyPaths) {
    EXPECT_EQ(BuildInstallScriptArguments(kStaging, L"Verify", L"", L"", L"gateway", false).size(), 13u);
}

TEST(BuildInstallScriptArguments, NeedsDriveAbsolutePathsWhereItExtendsThem) {
    const std::string refused = "Only absolute local file paths are supported";
    EXPECT_EQ(FailureOf([] { BuildInstallScriptArguments(L"Temp\\KavoruSetup-1", L"Verify", L"", L"", L"gateway", false); }),
              refused);
    EXPECT_EQ(FailureOf([] {
                  BuildInstallScriptArguments(kStaging, L"Install", kInstallDirectory, L"setup.exe", L"gateway", false);
              }),
              refused);
    // The registered uninstaller is passed on as it stands; the worker resolved it beforehand.
    EXPECT_EQ(BuildInstallScriptArguments(kStaging, L"Uninstall", kInstallDirectory, L"Uninstall.exe", L"gateway", false)
                  .back(),
              L"Uninstall.exe");
}

// Expects one UTF-8 argument per line in the order received, so an argument containing a line
// break would come back as two.
std::vector<std::wstring> RecordedArguments(const std::wstring& file) {
    std::vector<std::wstring> arguments;
    for (const std::string& line : SplitLines(ReadFileBytes(file))) arguments.push_back(Utf8ToWide(line));
    return arguments;
}

// The Windows folder as the system reports it, asked here without the installer's code.
std::wstring SystemWindowsFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    // The call returns the length without the terminator, such as 10 for C:\Windows, or the size
    // it needs when the buffer is too small. That size is above MAX_PATH and 0 means failure; both
    // give an empty string.
    const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
    return std::wstring(folder, length <= MAX_PATH ? length : 0);
}

class InstallScriptRun : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the folder first, then the file
    // names in it, then the variables that carry those names.
    const std::wstring folder = MakeScratchFolder(L"install-script");
    const std::wstring argumentsFile = folder + L"\\arguments.txt";
    const std::wstring inputSizeFile = folder + L"\\input-size.txt";
    // The stand-in records what arrived and exits at once, before looking at the staging tree.
    ScopedEnvironment recordArguments{L"KAVORU_PS_RECORD_ARGS", argumentsFile};
    ScopedEnvironment recordInputSize{L"KAVORU_PS_RECORD_INPUT_SIZE", inputSizeFile};
    ScopedEnvironment exitAtOnce{L"KAVORU_PS_EXIT_CODE", L"0"};
};

TEST_F(InstallScriptRun, PowerShellReceivesExactlyTheArgumentList) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::string request = R"({"administratorPassword":"n0t-in-any-file"})";
    // The arguments file is deleted before each case; otherwise a run that started nothing could
    // pass on the list left by the case before.
    for (const ArgumentCase& test : ArgumentCases()) {
        ::DeleteFileW(argumentsFile.c_str());
        CollectingSink collected;
        // The role is given here so that one build can go through every role in the table;
        // RunInstallScript takes no role.
        const DWORD exitCode = RunInstallScriptForRole(
            test.role, kStaging, test.action, kInstallDirectory, kInstaller, collected.sink(),
            test.hasRequest ? std::optional<std::string_view>(request) : std::nullopt);
        EXPECT_EQ(exitCode, 0u) << test.name << ": " << collected.joined();
        EXPECT_EQ(RecordedArguments(argumentsFile), test.expected) << test.name;
    }
    // Only the size of the request is recorded, here 43 bytes, so the file reads "43" and a line
    // feed. The password itself is missing from the expected arguments, and the comparison above
    // fails if it turns up there.
    EXPECT_EQ(ReadFileBytes(inputSizeFile), std::to_string(request.size()) + "\n");
}

TEST_F(InstallScriptRun, ThisBuildsRoleAndAnOddDirectoryReachPowerShellIntact) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring directory = L"C:\\网关 安装\\\"quoted\" dir\\\\";
    RunInstallScript(kStaging, L"Install", directory, kInstaller, DiscardingSink(), std::nullopt);
    const std::vector<std::wstring> received = RecordedArguments(argumentsFile);
    // Has to stop the test when the list is shorter, because indexes 10 and 14 are read next.
    ASSERT_GE(received.size(), 15u);
    EXPECT_EQ(received[10], std::wstring(InstallerRoleWide()));
    EXPECT_EQ(received[14], directory);
}

// PowerShell finds modules only in its own folder, whatever the account set, and keeps its record of
// them in the protected staging folder instead of the account's profile.
TEST_F(InstallScriptRun, PowerShellLooksForModulesOnlyInItsOwnFolderAndCachesThemInTheStagingFolder) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring modulePathsFile = folder + L"\\module-paths.txt";
    ScopedEnvironment recordModulePaths{L"KAVORU_PS_RECORD_MODULE_PATHS", modulePathsFile};
    // A child process inherits these two variables unless the run replaces them, so either planted
    // path would appear in the recorded file.
    ScopedEnvironment plantedModules{L"PSModulePath", L"C:\\Users\\Ada\\Documents\\WindowsPowerShell\\Modules"};
    ScopedEnvironment plantedCache{L"PSModuleAnalysisCachePath", L"C:\\Users\\Ada\\seeded-cache"};
    ASSERT_EQ(RunInstallScript(kStaging, L"Verify", L"", L"", DiscardingSink(), std::nullopt), 0u);
    const std::string windows = WideToUtf8(SystemWindowsFolder());
    EXPECT_EQ(ReadFileBytes(modulePathsFile),
              "PSModulePath=" + windows + "\\System32\\WindowsPowerShell\\v1.0\\Modules\n"
              "PSModuleAnalysisCachePath=" + WideToUtf8(kStaging) + "\\PowerShellModuleAnalysisCache\n");
}

TEST_F(InstallScriptRun, RefusesARequestOutsideAGatewayInstallBeforeStartingPowerShell) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    struct Case {
        const wchar_t* role;
        const wchar_t* action;
    };
    // Each pair misses the one allowed combination in one part only. The action is compared with
    // its case, so "install" is refused although "Install" would be taken.
    for (const Case& test : {Case{L"gateway", L"Verify"}, Case{L"gateway", L"Uninstall"}, Case{L"gateway", L"install"},
                             Case{L"server", L"Install"}, Case{L"access", L"Install"}}) {
        EXPECT_EQ(FailureOf([&] {
                      // Even a request without any fields is refused: what counts is that one is
                      // given, not what it says.
                      RunInstallScriptForRole(test.role, kStaging, test.action, kInstallDirectory, kInstaller,
                                              DiscardingSink(), std::string_view("{}"));
                  }),
                  "Configuration input is only available during gateway installation")
            << test.action;
        EXPECT_FALSE(PathExists(argumentsFile)) << "PowerShell was started";
    }
}

TEST_F(InstallScriptRun, ReturnsTheScriptsExitCodeAndStreamsItsOutput) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    // Takes the place of the 0 set by the fixture for this test.
    ScopedEnvironment exitCode{L"KAVORU_PS_EXIT_CODE", L"3"};
    ScopedEnvironment errorText{L"KAVORU_PS_ERROR_TEXT", L"Simulated verification failure"};
    CollectingSink collected;
    EXPECT_EQ(RunInstallScript(kStaging, L"Verify", L"", L"", collected.sink(), std::nullopt), 3u);
    // The sink gets the line with its CR LF still attached, and nothing besides it.
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"Simulated verification failure\r\n"}));
}


// An installer with administrator rights inherits SystemRoot and windir from the user's
// environment, which the user changes without elevation. Both point here at a folder whose
// PowerShell is the test child, which leaves a marker whenever it runs.
class PlantedWindowsFolder : public ::testing::Test {
protected:
    // The body runs after all members are initialised, so the folder declared below already has
    // its name here.
    PlantedWindowsFolder() {
        WriteFileBytes(planted + L"\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                       ReadFileBytes(test::TestChildPath()));
    }

    const std::wstring planted = MakeScratchFolder(L"planted-windows");
    const std::wstring marker = MakeScratchFolder(L"planted-marker") + L"\\ran.txt";
    ScopedEnvironment systemRoot{L"SystemRoot", planted};
    ScopedEnvironment windir{L"windir", planted};
    ScopedEnvironment leaveMarker{L"KAVORU_TEST_CHILD_MARKER", marker};
};

TEST_F(PlantedWindowsFolder, TheInstallScriptRunsInTheSystemsPowerShell) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    // This fixture does not derive from InstallScriptRun, so the recording has to be set up again.
    const std::wstring argumentsFile = MakeScratchFolder(L"planted-arguments") + L"\\arguments.txt";
    ScopedEnvironment recordArguments{L"KAVORU_PS_RECORD_ARGS", argumentsFile};
    ScopedEnvironment exitAtOnce{L"KAVORU_PS_EXIT_CODE", L"0"};
    CollectingSink collected;
    EXPECT_EQ(RunInstallScript(kStaging, L"Verify", L"", L"", collected.sink(), std::nullopt), 0u) << collected.joined();
    // Neither check is enough alone: the marker would also be missing if no PowerShell had
    // started, and the arguments file shows that the right one did.
    EXPECT_FALSE(PathExists(marker)) << "the planted PowerShell ran";
    EXPECT_TRUE(PathExists(argumentsFile)) << "the stand-in at the system's PowerShell path did not run";
}

TEST_F(PlantedWindowsFolder, TheGatewayProgramWorksInTheSystemsWindowsFolder) {
    const std::wstring staging = MakeScratchFolder(L"planted-staging");
    // Here the test child plays the gateway program itself, so unlike in the test above the marker
    // must appear. Its content, not its presence, decides.
    WriteFileBytes(staging + L"\\content\\payload\\kavoru-gateway.exe", ReadFileBytes(test::TestChildPath()));
    ScopedEnvironment answer{L"KAVORU_TEST_CHILD_READ_STEPS", L"text:{\"version\":1,\"ok\":true}\n"};
    EXPECT_EQ(ExchangeWithGatewayProgram(staging, L"--installer-config-read", std::nullopt).exitCode, 0u);
    ASSERT_TRUE(PathExists(marker));
    const std::wstring windowsFolder = SystemWindowsFolder();
    // An empty folder name would equal an empty marker and let the comparison below pass without
    // proof.
    ASSERT_FALSE(windowsFolder.empty());
    EXPECT_EQ(Utf8ToWide(ReadFileBytes(marker)), windowsFolder);
}

}  // namespace
}  // namespace kavoru

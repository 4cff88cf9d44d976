#include "core/launch_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_support.h"

namespace kavoru {
namespace {

std::string FailureOf(const std::vector<std::wstring>& arguments) {
    LaunchSettings settings;
    EntryOptions options;
    return test::FailureOf([&] { ApplyCommandLine(arguments, settings, options); });
}

TEST(CommandLine, OptionsSetTheirFieldsAndLaterValuesWin) {
    LaunchSettings settings;
    EntryOptions options;
    ApplyCommandLine({L"--directory", L"C:\\A", L"--elevated", L"--wait-parent", L"12", L"--original", L"C:\\u.exe",
                      L"--uninstall", L"--directory", L"C:\\B", L"--output", L"C:\\out", L"--extract-only"},
                     settings, options);
    EXPECT_EQ(settings.installDirectory, L"C:\\B");
    EXPECT_TRUE(settings.elevatedInstance);
    EXPECT_TRUE(settings.uninstallMode);
    EXPECT_EQ(settings.waitParentProcessId, 12u);
    EXPECT_EQ(settings.originalUninstallerPath, L"C:\\u.exe");
    EXPECT_EQ(options.outputFolder, L"C:\\out");
    EXPECT_TRUE(options.verifyOnly);
}

TEST(CommandLine, AValueOptionTakesTheNextArgumentVerbatim) {
    LaunchSettings settings;
    EntryOptions options;
    ApplyCommandLine({L"--output", L"--elevated"}, settings, options);
    EXPECT_EQ(options.outputFolder, L"--elevated");
    EXPECT_FALSE(settings.elevatedInstance);
}

TEST(CommandLine, RefusalsCarryTheirTexts) {
    const struct {
        std::vector<std::wstring> arguments;
        const char* failure;
    } cases[] = {
        {{L"--output"}, "Missing command line value"},
        {{L"--verify-only", L"--wait-parent"}, "Missing command line value"},
        {{L"--Verify-Only"}, "Unknown installer argument"},
        {{L"verify-only"}, "Unknown installer argument"},
        {{L"--verify-only", L""}, "Unknown installer argument"},
        {{L"--wait-parent", L"x"}, "invalid stoul argument"},
        {{L"--wait-parent", L"4294967296"}, "stoul argument out of range"},
        {{L"--quiet", L"--log"}, "Missing command line value"},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureOf(c.arguments), c.failure) << c.arguments.back().c_str();
}

// An option given with an empty or zero value is still given: it is refused outside its mode as
// any other value is.
TEST(CommandLine, QuietOptionsBelongToTheQuietModeWhateverTheirValue) {
    const char* readOnly = "Read-only verification cannot install or uninstall";
    const char* needQuiet = "--settings and --ready-event need --quiet";
    const struct {
        std::vector<std::wstring> arguments;
        const char* failure;  // "": accepted
    } cases[] = {
        {{L"--quiet", L"--settings", L"s.json", L"--ready-event", L"7"}, ""},
        {{L"--quiet", L"--settings", L"", L"--ready-event", L"0"}, ""},
        {{}, ""},
        {{L"--verify-only"}, ""},
        {{L"--verify-only", L"--quiet"}, readOnly},
        {{L"--verify-only", L"--settings", L"s.json"}, readOnly},
        {{L"--verify-only", L"--settings", L""}, readOnly},
        {{L"--extract-only", L"--ready-event", L"0"}, readOnly},
        {{L"--settings", L"s.json"}, needQuiet},
        {{L"--settings", L""}, needQuiet},
        {{L"--ready-event", L"0"}, needQuiet},
        {{L"--elevated", L"--ready-event", L"12"}, needQuiet},
        {{L"--quiet", L"--log", L""}, ""},
        {{L"--quiet", L"--uninstall", L"--log", L"C:\\x.log"}, ""},
        {{L"--quiet", L"--elevated", L"--log", L"C:\\x.log"}, ""},
        {{L"--verify-only", L"--log", L"C:\\x.log"}, readOnly},
        // The window: only its unelevated first instance opens a path.
        {{L"--log", L"C:\\x.log"}, ""},
        {{L"--uninstall", L"--log", L""}, ""},
        {{L"--elevated", L"--log", L"C:\\x.log"}, "--log is not for the elevated window"},
        {{L"--elevated", L"--parent-log", L"8", L"--parent-log-taken", L"12"}, ""},
        {{L"--parent-log", L"8", L"--parent-log-taken", L"12"}, "--parent-log needs the elevated window"},
        {{L"--quiet", L"--elevated", L"--parent-log", L"8"}, "--parent-log needs the elevated window"},
        {{L"--verify-only", L"--elevated", L"--parent-log-taken", L"0"}, readOnly},
        // A temporary uninstaller's inherited log, unattended or in its window.
        {{L"--quiet", L"--elevated", L"--log-handle", L"8"}, ""},
        {{L"--elevated", L"--uninstall", L"--log-handle", L"8"}, ""},
        {{L"--log-handle", L"8"}, "--log-handle needs --elevated"},
        {{L"--quiet", L"--log-handle", L"0"}, "--log-handle needs --elevated"},
    };
    for (const auto& c : cases) {
        LaunchSettings settings;
        EntryOptions options;
        EXPECT_EQ(test::FailureOf([&] {
                      ApplyCommandLine(c.arguments, settings, options);
                      CheckOptionModes(options, settings);
                  }),
                  c.failure)
            << c.arguments.size();
    }
}

TEST(CommandLine, WaitParentFollowsTheUnsignedLongConversion) {
    const struct {
        const wchar_t* text;
        uint32_t value;
    } accepted[] = {
        {L"12x", 12}, {L"0", 0}, {L"  7", 7}, {L"\t+9", 9}, {L"4294967295", 4294967295u},
        {L"-1", 4294967295u}, {L"-4294967295", 1}, {L"000000000000000000042", 42}, {L"0x10", 0},
    };
    for (const auto& c : accepted) EXPECT_EQ(ParseProcessIdArgument(c.text), c.value) << c.text;

    const struct {
        const wchar_t* text;
        const char* failure;
    } refused[] = {
        {L"x", "invalid stoul argument"}, {L"", "invalid stoul argument"}, {L" ", "invalid stoul argument"},
        {L"-", "invalid stoul argument"}, {L"+x", "invalid stoul argument"},
        {L"4294967296", "stoul argument out of range"}, {L"-4294967296", "stoul argument out of range"},
        {L"99999999999999999999999", "stoul argument out of range"},
    };
    for (const auto& c : refused) {
        try {
            ParseProcessIdArgument(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::exception& failure) {
            EXPECT_STREQ(failure.what(), c.failure) << c.text;
        }
    }
}

TEST(CommandLine, UninstallerNameIgnoresCase) {
    EXPECT_TRUE(IsUninstallerFileName(L"Uninstall.exe"));
    EXPECT_TRUE(IsUninstallerFileName(L"UNINSTALL.EXE"));
    EXPECT_FALSE(IsUninstallerFileName(L"Uninstall.exe.bak"));
    EXPECT_FALSE(IsUninstallerFileName(L"Uninstall"));
    EXPECT_EQ(FileNamePart(L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe"), L"Uninstall.exe");
    EXPECT_EQ(ParentFolder(L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe"), L"C:\\Program Files\\Kavoru Gateway");
}

}  // namespace
}  // namespace kavoru

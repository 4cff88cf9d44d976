// Handing the work to an elevated instance: the parameters it receives, the temporary
// uninstaller, and the "runas" request (which under Wine starts the program at once).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "fs/path_rules.h"
#include "transaction/elevated_relaunch.h"
#include "transaction/install_worker.h"
#include "transaction/transaction_test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using test::FailureOf;
using test::ReadFileBytes;
using test::ScopedEnvironment;

// What the elevated instance's CommandLineToArgvW gives back for these parameters.
std::vector<std::wstring> ArgumentsOf(const std::wstring& parameters) {
    const std::wstring line = L"\"C:\\setup.exe\" " + parameters;
    int count = 0;
    win::UniqueLocal<wchar_t**> split(::CommandLineToArgvW(line.c_str(), &count));
    std::vector<std::wstring> arguments;
    for (int i = 1; split && i < count; ++i) arguments.emplace_back(split.get()[i]);
    return arguments;
}

TEST(ElevatedRelaunch, ParametersArriveUnchangedEvenWithATrailingBackslash) {
    const std::wstring location = L"D:\\Kavoru Gateway\\";
    const std::wstring parameters = ElevatedInstanceParameters(location);
    EXPECT_EQ(parameters, L"--elevated --directory \"D:\\Kavoru Gateway\\\\\"");
    EXPECT_EQ(ArgumentsOf(parameters), (std::vector<std::wstring>{L"--elevated", L"--directory", location}));

    const std::wstring uninstall =
        UninstallRelaunchParameters(location, L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe", 4242);
    EXPECT_EQ(ArgumentsOf(uninstall),
              (std::vector<std::wstring>{L"--elevated", L"--directory", location, L"--uninstall", L"--original",
                                         L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe", L"--wait-parent",
                                         L"4242"}));
}

TEST(ElevatedRelaunch, AnInstallationRelaunchesThisProgramItself) {
    const RelaunchTarget target = PrepareElevatedRelaunch(false, L"C:\\Kavoru");
    EXPECT_EQ(target.file, OwnExecutablePath());
    EXPECT_EQ(target.parameters, L"--elevated --directory \"C:\\Kavoru\"");
}

TEST(ElevatedRelaunch, AnUninstallationRelaunchesAFreshCopyInANewProtectedFolderEachTime) {
    const std::wstring temp = test::MakeScratchFolder(L"relaunch-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    const RelaunchTarget first = PrepareElevatedRelaunch(true, L"C:\\Kavoru Gateway");
    const RelaunchTarget second = PrepareElevatedRelaunch(true, L"C:\\Kavoru Gateway");

    for (const RelaunchTarget* target : {&first, &second}) {
        EXPECT_EQ(target->file.rfind(temp + L"\\KavoruSetup-", 0), 0u) << target->file;
        EXPECT_EQ(target->file.substr(target->file.size() - 20), L"\\NativeUninstall.exe");
        EXPECT_EQ(ReadFileBytes(target->file), ReadFileBytes(OwnExecutablePath()));
        EXPECT_EQ(target->parameters,
                  UninstallRelaunchParameters(L"C:\\Kavoru Gateway", OwnExecutablePath(), ::GetCurrentProcessId()));
    }
    EXPECT_NE(first.file, second.file);
}

TEST(ElevatedRelaunch, ADeclinedPromptIsAnOutcomeAndAnyOtherErrorAFailure) {
    // Wine never shows a prompt, so the declined case is shown on the decision alone. (A missing
    // program is not tried: the shell then shows its own error box, which nobody would close.)
    EXPECT_EQ(RelaunchOutcomeForError(ERROR_CANCELLED), RelaunchOutcome::Declined);
    EXPECT_EQ(FailureOf([] { RelaunchOutcomeForError(ERROR_FILE_NOT_FOUND); }),
              "Request Windows administrator authorization (Windows error 2)");
}

TEST(ElevatedRelaunch, RunasStartsTheProgramWithTheParameters) {
    const std::wstring name = L"KavoruRelaunchProbe" + std::to_wstring(::GetCurrentProcessId());
    const RelaunchTarget target{test::TestChildPath(), L"hold-name:" + name + L" sleep:10000"};
    ASSERT_EQ(RequestElevatedRelaunch(nullptr, target), RelaunchOutcome::Started);
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        win::UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        seen = static_cast<bool>(event);
        if (!seen) ::Sleep(50);
    }
    EXPECT_TRUE(seen) << "the started program never ran its steps";
}

}  // namespace
}  // namespace kavoru

// The install transaction worker in this process, posting to a hidden window. Configured
// installations run on a crafted staging directory (its gateway program is the test child);
// uninstallations extract the package this test program embeds. The PowerShell stand-in does
// the script's work in the test prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "app/text_conversion.h"
#include "app/window_messages.h"
#include "config/config_inspection.h"
#include "transaction/installation_discovery.h"
#include "transaction/install_worker.h"
#include "transaction/transaction_test_support.h"
#include "workers/worker_test_support.h"

namespace kavoru {
namespace {

using test::CraftedStaging;
using test::MessageCollector;
using test::PathExists;
using test::ReadFileBytes;
using test::ScopedEnvironment;
using test::TextStep;
using test::WriteFileBytes;

constexpr char kChangeRequest[] = R"({"version":1,"snapshotFingerprint":"x","config":{"gatewayName":"line-8"}})";
constexpr wchar_t kAccepted[] = L"text:{\"version\":1,\"ok\":true}\n";

// What the stand-in registered, read as the installer itself reads it.
std::optional<std::wstring> RegisteredLocation() { return ReadRegisteredInstallLocation(); }

// Every byte the request occupied is zero and the text is empty.
void ExpectWiped(const std::string& patch, size_t originalSize) {
    EXPECT_TRUE(patch.empty());
    EXPECT_TRUE(std::all_of(patch.data(), patch.data() + originalSize, [](char c) { return c == '\0'; }));
}

std::vector<std::wstring> ErrorLines(const MessageCollector& collected) {
    std::vector<std::wstring> errors;
    for (const std::wstring& line : collected.LogLines()) {
        if (line.rfind(L"ERROR: ", 0) == 0) errors.push_back(line);
    }
    return errors;
}

class InstallWorkerRun : public ::testing::Test {
protected:
    void SetUp() override {
        inspection = staging.Record();
        patch = kChangeRequest;
    }

    InstallJob ConfiguredJob() {
        InstallJob job;
        job.window = collector.window();
        job.configRead = true;
        job.installDirectory = staging.target;
        job.pendingConfigPatch = &patch;
        job.configApplied = &configApplied;
        job.inspectionStaging = &inspection;
        return job;
    }

    InstallJob UninstallJob(const std::wstring& registered) {
        InstallJob job;
        job.window = collector.window();
        job.uninstallMode = true;
        job.installDirectory = staging.target;
        job.originalUninstallerPath = registered;
        job.pendingConfigPatch = &patch;
        job.configApplied = &configApplied;
        job.inspectionStaging = &inspection;
        return job;
    }

    CraftedStaging staging;
    std::optional<StagingDirectory> inspection;
    std::string patch;
    std::atomic<bool> configApplied{false};
    MessageCollector collector;
};

TEST_F(InstallWorkerRun, InstallsWithATranscriptOfEveryScriptLineThenUninstallsThroughTheRegisteredCopy) {
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    const std::wstring arguments = staging.folder + L"\\script-arguments.txt";
    const std::wstring inputSize = staging.folder + L"\\script-input-size.txt";
    std::optional<ScopedEnvironment> recordArguments(std::in_place, L"KAVORU_PS_RECORD_ARGS", arguments);
    std::optional<ScopedEnvironment> recordInput(std::in_place, L"KAVORU_PS_RECORD_INPUT_SIZE", inputSize);
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    recordArguments.reset();
    recordInput.reset();
    // The accepted request reached the script whole, on its standard input only.
    const std::string recorded = ReadFileBytes(arguments);
    EXPECT_NE(recorded.find("-GatewayConfiguration\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("-RequireInstallationPreset\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("line-8"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(inputSize), std::to_string(sizeof(kChangeRequest) - 1) + "\n");

    const auto& messages = collector.messages;
    ASSERT_EQ(messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(messages.back().wParam, 0u) << collector.JoinedLog();
    EXPECT_TRUE(ErrorLines(collector).empty());
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, WM_APP_PHASE);
    EXPECT_EQ(messages[0].wParam, 2u) << "validating the configuration";
    EXPECT_EQ(messages[1].message, WM_APP_PHASE);
    EXPECT_EQ(messages[1].wParam, 1u) << "the script runs";
    EXPECT_TRUE(configApplied.load());
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);

    // The transcript holds exactly the script's lines, in the order the window got them; the
    // evidence line follows them in the window only.
    const std::vector<std::wstring> lines = collector.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), L"Installer evidence retained: " + staging.path + L"\n");
    std::string scriptLines;
    for (size_t i = 0; i + 1 < lines.size(); ++i) scriptLines += WideToUtf8(lines[i]);
    EXPECT_EQ(ReadFileBytes(staging.path + L"\\install.log"), scriptLines);
    EXPECT_NE(scriptLines.find("Applying the gateway configuration"), std::string::npos) << scriptLines;
    EXPECT_NE(scriptLines.find("Installation completed: "), std::string::npos);
    EXPECT_EQ(scriptLines.find("line-8"), std::string::npos) << "the request is never logged";

    EXPECT_TRUE(PathExists(staging.target + L"\\MANIFEST-SHA256.txt"));
    EXPECT_TRUE(PathExists(staging.target + L"\\Reset-Kavoru-GatewayAdmin.ps1"));
    EXPECT_EQ(RegisteredLocation(), staging.target);
    // The installed uninstaller is this very program, so it passes the identity check below.
    const std::wstring uninstaller = staging.target + L"\\Uninstall.exe";
    ASSERT_TRUE(PathExists(uninstaller));

    const std::wstring temp = test::MakeScratchFolder(L"uninstall-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    MessageCollector removal;
    InstallJob job = UninstallJob(uninstaller);
    job.window = removal.window();
    InstallWorker(job);
    ASSERT_TRUE(removal.Pump());
    EXPECT_EQ(removal.messages.back().wParam, 0u) << removal.JoinedLog();
    EXPECT_EQ(removal.messages.front().message, WM_APP_PHASE);
    EXPECT_EQ(removal.messages.front().wParam, 0u) << "extracting afresh";
    const std::wstring log = removal.JoinedLog();
    EXPECT_NE(log.find(L"STAGING=" + temp + L"\\KavoruSetup-"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"Uninstallation completed: "), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"Installer evidence retained: " + temp + L"\\KavoruSetup-"), std::wstring::npos);
    EXPECT_FALSE(PathExists(staging.target + L"\\MANIFEST-SHA256.txt"));
    EXPECT_EQ(RegisteredLocation(), std::nullopt);
}

TEST_F(InstallWorkerRun, ARejectedRequestReturnsToTheFormAndTheNextAttemptUsesTheSameStaging) {
    {
        ScopedEnvironment refuse{L"KAVORU_TEST_CHILD_VALIDATE_STEPS",
                                 TextStep(R"({"version":1,"ok":false,"error":"网关名称无效"})") + L"\nexit:1\n"};
        InstallWorker(ConfiguredJob());
        ASSERT_TRUE(collector.Pump());
    }
    EXPECT_EQ(collector.Count(WM_APP_OPERATION_DONE), 0u);
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_REJECTED), 1u);
    EXPECT_EQ(collector.First(WM_APP_CONFIG_REJECTED)->text, L"网关名称无效");
    EXPECT_TRUE(ErrorLines(collector).empty());
    EXPECT_FALSE(PathExists(staging.path + L"\\install.log"));
    EXPECT_FALSE(configApplied.load());
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
    ASSERT_TRUE(inspection.has_value());

    // The user corrects the form; the window builds a new request.
    patch = kChangeRequest;
    ScopedEnvironment accept{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    MessageCollector second;
    InstallJob job = ConfiguredJob();
    job.window = second.window();
    InstallWorker(job);
    ASSERT_TRUE(second.Pump());
    EXPECT_EQ(second.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(second.messages.back().wParam, 0u) << second.JoinedLog();
    EXPECT_TRUE(PathExists(staging.path + L"\\install.log"));
    EXPECT_EQ(second.LogLines().back(), L"Installer evidence retained: " + staging.path + L"\n");
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, AScriptEndingWithFiveIsTheResultWithoutAnErrorLineOfOurs) {
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    ScopedEnvironment exitCode{L"KAVORU_PS_EXIT_CODE", L"5"};
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(collector.messages.back().wParam, 5u);
    EXPECT_TRUE(ErrorLines(collector).empty()) << collector.JoinedLog();
    EXPECT_EQ(collector.LogLines().back(), L"Installer evidence retained: " + staging.path + L"\n");
    EXPECT_FALSE(configApplied.load());
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, AValidatorThatAnswersNothingFailsTheOperation) {
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", L"exit:0\n"};
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.messages.back().wParam, 1u);
    EXPECT_EQ(ErrorLines(collector), std::vector<std::wstring>{L"ERROR: Empty gateway response\n"});
    EXPECT_FALSE(PathExists(staging.path + L"\\install.log"));
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, OfTwoWorkersAtOnceExactlyOneProceeds) {
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    // The script keeps the first worker inside the transaction long enough for the second.
    ScopedEnvironment slow{L"KAVORU_PS_SILENCE_MS", L"3000"};
    ScopedEnvironment stop{L"KAVORU_PS_EXIT_CODE", L"0"};
    CraftedStaging otherStaging;
    std::optional<StagingDirectory> otherInspection = otherStaging.Record();
    std::string otherPatch = kChangeRequest;
    InstallJob first = ConfiguredJob();
    InstallJob second = ConfiguredJob();
    second.inspectionStaging = &otherInspection;
    second.pendingConfigPatch = &otherPatch;
    second.installDirectory = otherStaging.target;
    LaunchInstallWorkerThread(first);
    LaunchInstallWorkerThread(second);
    ASSERT_TRUE(collector.Pump(2));

    EXPECT_EQ(collector.Count(WM_APP_OPERATION_DONE), 2u);
    size_t succeeded = 0;
    for (const auto& posted : collector.messages) {
        if (posted.message == WM_APP_OPERATION_DONE && posted.wParam == 0) ++succeeded;
    }
    EXPECT_EQ(succeeded, 1u);
    EXPECT_EQ(ErrorLines(collector),
              std::vector<std::wstring>{L"ERROR: Another product installation or uninstallation is running\n"});
    EXPECT_NE(PathExists(staging.path + L"\\install.log"), PathExists(otherStaging.path + L"\\install.log"));
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
    ExpectWiped(otherPatch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, ATemporaryUninstallerDifferingByOneByteChangesNothing) {
    std::string copy = ReadFileBytes(OwnExecutablePath());
    copy[copy.size() / 2] ^= 0x01;
    const std::wstring registered = staging.folder + L"\\Uninstall.exe";
    WriteFileBytes(registered, copy);
    InstallWorker(UninstallJob(registered));
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.Count(WM_APP_PHASE), 0u) << "it ends before the lock";
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Temporary uninstaller does not match the registered executable\n");
    EXPECT_EQ(collector.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(collector.messages.back().wParam, 1u);
}

TEST_F(InstallWorkerRun, AnUninstallationWithoutTheRegisteredPathIsRefused) {
    InstallWorker(UninstallJob(L""));
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Only ordinary absolute local Windows paths are supported\n");
    EXPECT_EQ(collector.messages.back().wParam, 1u);
}

TEST_F(InstallWorkerRun, APreviousInstanceThatNeverExitsStopsTheWorkerBeforeAnything) {
    const std::wstring commandLine = L"\"" + test::TestChildPath() + L"\" sleep:60000";
    std::wstring mutableLine = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &started));
    win::UniqueHandle process(started.hProcess);
    win::UniqueHandle thread(started.hThread);

    InstallJob job = UninstallJob(L"");
    job.waitParentProcessId = started.dwProcessId;
    // The shipped wait is kPreviousInstanceWaitMs; what matters here is that it gives up.
    job.previousInstanceWaitMs = 1000;
    InstallWorker(job);
    ::TerminateProcess(process.get(), 0);
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.JoinedLog(),
              L"ERROR: Previous uninstaller instance has not exited; no installation files changed\n");
    EXPECT_EQ(collector.messages.back().wParam, 1u);
    EXPECT_EQ(kPreviousInstanceWaitMs, 30000u);
}

TEST_F(InstallWorkerRun, APreviousInstanceThatHasEndedIsNotWaitedFor) {
    std::wstring line = L"\"" + test::TestChildPath() + L"\" exit:0";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &started));
    ::WaitForSingleObject(started.hProcess, INFINITE);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);

    InstallJob job = UninstallJob(L"");
    job.waitParentProcessId = started.dwProcessId;
    InstallWorker(job);
    ASSERT_TRUE(collector.Pump());
    // It went on to the next check, which fails on the missing path.
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Only ordinary absolute local Windows paths are supported\n");
}

TEST(InstallWorkerElevation, NonElevatedTokensCannotBeShownUnderWine) {
    GTEST_SKIP() << "Wine runs every process elevated (TokenElevation 1), so the refusal "
                    "\"Windows administrator authorization is required\" cannot be reached";
}

TEST(InstallWorkerTranscript, AFullDiskCannotBeShownUnderWine) {
    GTEST_SKIP() << "no full disk can be arranged for the staging directory in the test prefix; the "
                    "transcript sink's short-write rule is tested with the log sinks (app_tests)";
}

}  // namespace
}  // namespace kavoru

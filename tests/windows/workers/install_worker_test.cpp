// The install transaction worker in this process, posting to a hidden window. Configured
// installations run on a crafted staging directory (its gateway program is the test child);
// uninstallations extract the package this test program embeds. The PowerShell stand-in does
// the script's work in the test prefix.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "core/text_conversion.h"
#include "core/window_messages.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "support/standin_only.h"
#include "transaction/config_inspection.h"
#include "support/failing_posts.h"
#include "transaction/installation_discovery.h"
#include "transaction/install_worker.h"
#include "transaction/transaction_lock.h"
#include "transaction/transaction_test_support.h"
#include "support/applied_security.h"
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

// The name "line-8" occurs in the request and is searched for in the script's arguments and in the
// log, where finding it would mean that the request leaked.
constexpr char kChangeRequest[] = R"({"version":1,"snapshotFingerprint":"x","config":{"gatewayName":"line-8"}})";
constexpr wchar_t kAccepted[] = L"text:{\"version\":1,\"ok\":true}\n";

// What the stand-in registered, read as the installer itself reads it.
std::optional<std::wstring> RegisteredLocation() { return ReadRegisteredInstallLocation(); }

// Every byte the request occupied is zero and the text is empty.
void ExpectWiped(const std::string& patch, size_t originalSize) {
    // The caller passes the length from before the run, because the emptied string no longer knows
    // it.
    EXPECT_TRUE(patch.empty());
    EXPECT_TRUE(std::all_of(patch.data(), patch.data() + originalSize, [](char c) { return c == '\0'; }));
}

// Takes only lines that begin with the prefix, so script output with the word further inside is
// not counted as the worker's own error.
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
        // A run wipes this string, so a test that starts another run with it has to fill it again
        // first.
        patch = kChangeRequest;
    }

    // With configRead set, the worker has the request validated and works in the staging directory
    // the inspection left, so no extraction phase comes first.
    InstallJob ConfiguredJob() {
        InstallJob job;
        job.report = std::make_shared<WindowReport>(collector.window());
        job.configRead = true;
        job.installDirectory = staging.target;
        job.pendingConfigPatch = &patch;
        job.configApplied = &configApplied;
        job.inspectionStaging = &inspection;
        return job;
    }

    // Takes the uninstaller's path as the caller gives it, so that tests can pass a wrong one. The
    // staging record is handed over here too, yet an uninstallation extracts its own copy into
    // TEMP.
    InstallJob UninstallJob(const std::wstring& registered) {
        InstallJob job;
        job.report = std::make_shared<WindowReport>(collector.window());
        job.uninstallMode = true;
        job.installDirectory = staging.target;
        job.originalUninstallerPath = registered;
        job.pendingConfigPatch = &patch;
        job.configApplied = &configApplied;
        job.inspectionStaging = &inspection;
        return job;
    }

    CraftedStaging staging;
    // The gateway installs where the registration says: the crafted target.
    test::ScopedRegistration registration{staging.target};
    std::optional<StagingDirectory> inspection;
    std::string patch;
    // Atomic because the worker sets it and may run on a thread of its own.
    std::atomic<bool> configApplied{false};
    MessageCollector collector;
};

TEST_F(InstallWorkerRun, InstallsWithATranscriptOfEveryScriptLineThenUninstallsThroughTheRegisteredCopy) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    const std::wstring validatorInput = staging.folder + L"\\validator-input.txt";
    std::optional<ScopedEnvironment> recordValidatorInput(std::in_place, L"KAVORU_TEST_CHILD_RECORD_INPUT", validatorInput);
    const std::wstring arguments = staging.folder + L"\\script-arguments.txt";
    const std::wstring inputSize = staging.folder + L"\\script-input-size.txt";
    std::optional<ScopedEnvironment> recordArguments(std::in_place, L"KAVORU_PS_RECORD_ARGS", arguments);
    std::optional<ScopedEnvironment> recordInput(std::in_place, L"KAVORU_PS_RECORD_INPUT_SIZE", inputSize);
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    recordArguments.reset();
    recordInput.reset();
    recordValidatorInput.reset();
    // The validator judged the request itself, whole, from its standard input.
    EXPECT_EQ(ReadFileBytes(validatorInput), kChangeRequest);
    // The accepted request reached the script whole, on its standard input only.
    const std::string recorded = ReadFileBytes(arguments);
    EXPECT_NE(recorded.find("-GatewayConfiguration\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("-RequireInstallationPreset\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("line-8"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(inputSize), std::to_string(sizeof(kChangeRequest) - 1) + "\n");
    // The uninstaller handed to the script is a copy of this very program in the held staging
    // directory, never the path the program was started from.
    const std::string handedOver = "-InstallerExecutable\n" + WideToUtf8(ToExtendedLengthPath(staging.path)) + "\\Uninstall.exe\n";
    EXPECT_NE(recorded.find(handedOver), std::string::npos) << recorded;
    EXPECT_TRUE(ReadFileBytes(staging.path + L"\\Uninstall.exe") == ReadFileBytes(OwnExecutablePath()));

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
    job.report = std::make_shared<WindowReport>(removal.window());
    RunTranscript transcript;
    job.transcript = &transcript;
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

    // The --log copy reads the transcript this run wrote, even once its folder, no longer held,
    // was renamed by the owner of %TEMP% and another one put at its path.
    ASSERT_TRUE(transcript.reader) << "no reading handle of the transcript";
    const std::wstring folder = transcript.path.substr(0, transcript.path.rfind(L'\\'));
    ASSERT_TRUE(::MoveFileExW(folder.c_str(), (folder + L".away").c_str(), 0)) << ::GetLastError();
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    WriteFileBytes(transcript.path, "planted\n");
    std::string read(1 << 16, '\0');
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(transcript.reader.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr));
    read.resize(got);
    EXPECT_NE(read.find("Uninstallation completed: "), std::string::npos) << read;
}

TEST_F(InstallWorkerRun, ARejectedRequestReturnsToTheFormAndTheNextAttemptUsesTheSameStaging) {
    const std::wstring validatorInput = staging.folder + L"\\validator-input.txt";
    {
        // Both variables end with this block, so the second attempt meets a validator that
        // accepts.
        ScopedEnvironment refuse{L"KAVORU_TEST_CHILD_VALIDATE_STEPS",
                                 TextStep(R"({"version":1,"ok":false,"error":"网关名称无效"})") + L"\nexit:1\n"};
        ScopedEnvironment record{L"KAVORU_TEST_CHILD_RECORD_INPUT", validatorInput};
        InstallWorker(ConfiguredJob());
        ASSERT_TRUE(collector.Pump());
    }
    EXPECT_EQ(ReadFileBytes(validatorInput), kChangeRequest) << "the request refused is the one the form built";
    // A refusal takes the place of the usual ending. If WM_APP_OPERATION_DONE came as well, the
    // window would be told that the operation is over instead of returning to the form.
    EXPECT_EQ(collector.Count(WM_APP_OPERATION_DONE), 0u);
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_REJECTED), 1u);
    EXPECT_EQ(collector.First(WM_APP_CONFIG_REJECTED)->text, L"网关名称无效");
    EXPECT_TRUE(ErrorLines(collector).empty());
    // The transcript begins only with the script, which a refused request never reaches. The next
    // attempt in the same folder therefore finds no older transcript in its way.
    EXPECT_FALSE(PathExists(staging.path + L"\\install.log"));
    EXPECT_FALSE(configApplied.load());
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
    // The staging record has to survive the refusal, or the second attempt would have no verified
    // folder to work in.
    ASSERT_TRUE(inspection.has_value());

    // The user corrects the form; the window builds a new request.
    patch = kChangeRequest;
    ScopedEnvironment accept{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    MessageCollector second;
    InstallJob job = ConfiguredJob();
    job.report = std::make_shared<WindowReport>(second.window());
    InstallWorker(job);
    ASSERT_TRUE(second.Pump());
    EXPECT_EQ(second.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(second.messages.back().wParam, 0u) << second.JoinedLog();
    EXPECT_TRUE(PathExists(staging.path + L"\\install.log"));
    EXPECT_EQ(second.LogLines().back(), L"Installer evidence retained: " + staging.path + L"\n");
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, AScriptEndingWithFiveIsTheResultWithoutAnErrorLineOfOurs) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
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

// The unelevated side proposes the folder, the elevated one decides it: another folder than the
// registered one ends the run before anything is extracted, locked or created.
TEST_F(InstallWorkerRun, AnInstallationOutsideTheManagedLocationChangesNothing) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring elsewhere = staging.folder + L"\\elsewhere";
    const std::wstring arguments = staging.folder + L"\\script-arguments.txt";
    ScopedEnvironment recordArguments(L"KAVORU_PS_RECORD_ARGS", arguments);
    InstallJob job = ConfiguredJob();
    job.installDirectory = elsewhere;
    InstallWorker(job);
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Install directory is not the managed location " + staging.target + L": " +
                                         elsewhere + L"\n");
    EXPECT_EQ(collector.Count(WM_APP_PHASE), 0u);
    EXPECT_EQ(collector.messages.back().wParam, 1u);
    EXPECT_FALSE(PathExists(elsewhere));
    EXPECT_FALSE(PathExists(staging.target));
    EXPECT_FALSE(PathExists(arguments)) << "no script ran";
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

// The validation starts the gateway program by its path in the inspection's staging folder: a copy
// put at that path (by a user who owns TEMP) never runs, and the request never reaches it.
TEST_F(InstallWorkerRun, AStagingFolderNoLongerAtItsPathIsRefusedBeforeTheValidation) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    const std::wstring validatorInput = staging.folder + L"-validator-input.txt";
    ScopedEnvironment recordValidatorInput{L"KAVORU_TEST_CHILD_RECORD_INPUT", validatorInput};
    if (!staging.SwapForACopy()) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(ErrorLines(collector),
              std::vector<std::wstring>{L"ERROR: Private staging directory is no longer at its path: " + staging.path + L"\n"})
        << collector.JoinedLog();
    EXPECT_FALSE(PathExists(validatorInput)) << "the copy's gateway program ran";
    EXPECT_FALSE(PathExists(staging.target)) << "nothing was installed";
}

// The script is started with -File by its path in the staging folder: a copy put at that path after
// the last step before (here: while the install folder is made) never runs.
TEST_F(InstallWorkerRun, AStagingFolderNoLongerAtItsPathIsRefusedBeforeTheScriptStarts) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    const std::wstring arguments = staging.folder + L"-script-arguments.txt";
    ScopedEnvironment recordArguments{L"KAVORU_PS_RECORD_ARGS", arguments};
    bool swapped = false;
    const test::AppliedSecurity resetAfterwards;
    SecurityCalls& calls = CurrentSecurityCalls();
    calls.createLockedDirectory = [&, real = calls.createLockedDirectory](const std::wstring& path, PSECURITY_DESCRIPTOR descriptor) {
        win::UniqueHandle created = real(path, descriptor);
        if (IsSameLocalPath(path, ToExtendedLengthPath(staging.target))) swapped = staging.SwapForACopy();
        return created;
    };
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    if (!swapped) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    EXPECT_EQ(ErrorLines(collector),
              std::vector<std::wstring>{L"ERROR: Private staging directory is no longer at its path: " + staging.path + L"\n"})
        << collector.JoinedLog();
    EXPECT_FALSE(PathExists(arguments)) << "the script ran from the copy";
    EXPECT_FALSE(PathExists(staging.target)) << "the folder the run made went again";
}

// The script gets the install folder by its path: it must still lead to the folder made and held.
// Windows refuses to rename a folder above a held one; Wine renames it, and the re-check refuses.
TEST_F(InstallWorkerRun, AnInstallFolderNoLongerAtItsPathIsRefusedBeforeTheScriptStarts) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    const std::wstring arguments = staging.folder + L"-script-arguments.txt";
    ScopedEnvironment recordArguments{L"KAVORU_PS_RECORD_ARGS", arguments};
    const std::wstring above = staging.target.substr(0, staging.target.find_last_of(L'\\'));
    bool swapped = false;
    const test::AppliedSecurity resetAfterwards;
    SecurityCalls& calls = CurrentSecurityCalls();
    calls.createLockedDirectory = [&, real = calls.createLockedDirectory](const std::wstring& path, PSECURITY_DESCRIPTOR descriptor) {
        win::UniqueHandle created = real(path, descriptor);
        if (IsSameLocalPath(path, ToExtendedLengthPath(staging.target))) {
            swapped = ::MoveFileExW(above.c_str(), (above + L"-away").c_str(), 0) &&
                      ::CreateDirectoryW(above.c_str(), nullptr) && ::CreateDirectoryW(staging.target.c_str(), nullptr);
        }
        return created;
    };
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    if (!swapped) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    EXPECT_EQ(ErrorLines(collector),
              std::vector<std::wstring>{L"ERROR: Install directory is no longer at its path: " + staging.target + L"\n"})
        << collector.JoinedLog();
    EXPECT_FALSE(PathExists(arguments)) << "the script ran";
    EXPECT_TRUE(!PathExists(staging.target) || test::ReadTree(staging.target).empty())
        << "something was installed into the folder put in its place";
}

// The install folder is made with its protected list in one step; when the first installation
// fails, the folders the run made go again, so the next run finds the machine as it was.
TEST_F(InstallWorkerRun, TheInstallFolderIsCreatedProtectedAndGoesAgainWhenTheFirstInstallationFails) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring target = staging.folder + L"\\Programs\\Kavoru Gateway";
    const test::ScopedRegistration location(target);
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    ScopedEnvironment failing{L"KAVORU_PS_EXIT_CODE", L"4"};
    InstallJob job = ConfiguredJob();
    job.installDirectory = target;
    {
        const test::AppliedSecurity applied;
        InstallWorker(job);
        ASSERT_TRUE(collector.Pump());
        const std::wstring asked = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
        const auto created = applied.Created();
        ASSERT_EQ(created.count(ToExtendedLengthPath(target)), 1u) << collector.JoinedLog();
        EXPECT_EQ(created.at(ToExtendedLengthPath(target)), asked);
        EXPECT_EQ(created.at(ToExtendedLengthPath(staging.folder + L"\\Programs")), asked);
    }
    EXPECT_EQ(collector.messages.back().wParam, 4u);
    EXPECT_FALSE(PathExists(target));
    EXPECT_FALSE(PathExists(staging.folder + L"\\Programs"));
}

TEST_F(InstallWorkerRun, AValidatorThatAnswersNothingFailsTheOperation) {
    // Silence is not a refusal: without an answer there is no text to bring back to the form, so
    // the operation ends with an error and result 1 instead of WM_APP_CONFIG_REJECTED.
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", L"exit:0\n"};
    InstallWorker(ConfiguredJob());
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.messages.back().wParam, 1u);
    EXPECT_EQ(ErrorLines(collector), std::vector<std::wstring>{L"ERROR: Empty gateway response\n"});
    EXPECT_FALSE(PathExists(staging.path + L"\\install.log"));
    ExpectWiped(patch, sizeof(kChangeRequest) - 1);
}

TEST_F(InstallWorkerRun, OfTwoWorkersAtOnceExactlyOneProceeds) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    // The script keeps the worker that got the lock inside the transaction until the other one
    // has ended.
    const std::wstring release = staging.folder + L"\\release-script";
    ScopedEnvironment held{L"KAVORU_PS_RELEASE_FILE", release};
    ScopedEnvironment stop{L"KAVORU_PS_EXIT_CODE", L"0"};
    CraftedStaging otherStaging;
    std::optional<StagingDirectory> otherInspection = otherStaging.Record();
    std::string otherPatch = kChangeRequest;
    InstallJob first = ConfiguredJob();
    InstallJob second = ConfiguredJob();
    second.inspectionStaging = &otherInspection;
    second.pendingConfigPatch = &otherPatch;
    LaunchInstallWorkerThread(first);
    LaunchInstallWorkerThread(second);
    ASSERT_TRUE(collector.Pump(1));
    WriteFileBytes(release, "");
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

// How many times the script's output reached the sink: every line, and a last piece without a
// line feed.
size_t PiecesOf(const std::string& transcript) {
    const size_t lineFeeds = static_cast<size_t>(std::count(transcript.begin(), transcript.end(), '\n'));
    return lineFeeds + (!transcript.empty() && transcript.back() != '\n' ? 1 : 0);
}

TEST_F(InstallWorkerRun, WhileTheWindowsQueueIsFullTheEndingStillArrivesAndDroppedScriptLinesAreCounted) {
    struct Case {
        const char* name;
        UINT refused;      // the message whose posts the full queue refuses
        int refusals;
        bool validatorRefuses;
    };
    // Script lines are dropped at their first refusal; the evidence line, the notice and the final
    // messages are tried until the window takes them.
    const Case cases[] = {
        {"log lines, more refusals than the script has lines", WM_APP_LOG_LINE, 150, false},
        {"the final message", WM_APP_OPERATION_DONE, 40, false},
        {"the refusal of the change request", WM_APP_CONFIG_REJECTED, 40, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CraftedStaging own;
        std::optional<StagingDirectory> ownInspection = own.Record();
        patch = kChangeRequest;
        MessageCollector collected;
        InstallJob job = ConfiguredJob();
        job.report = std::make_shared<WindowReport>(collected.window());
        job.inspectionStaging = &ownInspection;
        job.installDirectory = own.target;
        const test::ScopedRegistration ownLocation(own.target);
        ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS",
                                  test.validatorRefuses ? TextStep(R"({"version":1,"ok":false,"error":"端口已占用"})") +
                                                              L"\nexit:1\n"
                                                        : std::wstring(kAccepted)};
        {
            kavoru::test::FailingPosts full(test.refusals, test.refused);
            InstallWorker(job);
            EXPECT_EQ(kavoru::test::FailingPosts::RefusedOf(test.refused), test.refusals);
        }
        ASSERT_TRUE(collected.Pump());
        ExpectWiped(patch, sizeof(kChangeRequest) - 1);
        if (test.validatorRefuses) {
            EXPECT_EQ(collected.messages.back().message, WM_APP_CONFIG_REJECTED);
            EXPECT_EQ(collected.messages.back().text, L"端口已占用");
            EXPECT_TRUE(collected.LogLines().empty()) << collected.JoinedLog();
            continue;
        }
        EXPECT_EQ(collected.messages.back().message, WM_APP_OPERATION_DONE);
        EXPECT_EQ(collected.messages.back().wParam, 0u) << collected.JoinedLog();
        // The transcript has every line, whatever the window missed.
        const std::string transcript = ReadFileBytes(own.path + L"\\install.log");
        EXPECT_NE(transcript.find("Installation completed: "), std::string::npos) << transcript;
        const std::wstring evidence = L"Installer evidence retained: " + own.path + L"\n";
        if (test.refused != WM_APP_LOG_LINE) {
            EXPECT_EQ(collected.LogLines().back(), evidence);
            continue;
        }
        const size_t scriptLines = PiecesOf(transcript);
        ASSERT_LT(scriptLines, static_cast<size_t>(test.refusals)) << "the evidence line must meet a full queue too";
        EXPECT_EQ(collected.LogLines(),
                  (std::vector<std::wstring>{evidence, L"WARNING: " + std::to_wstring(scriptLines) +
                                                           L" log lines could not be shown in this window; the "
                                                           L"installation transcript install.log keeps them.\n"}));
    }
}

TEST_F(InstallWorkerRun, ATemporaryUninstallerDifferingByOneByteChangesNothing) {
    std::string copy = ReadFileBytes(OwnExecutablePath());
    // Flips a single bit in the middle. The size and both ends of the file stay the same, so only
    // a comparison of the whole content can notice it.
    copy[copy.size() / 2] ^= 0x01;
    const std::wstring registered = staging.folder + L"\\Uninstall.exe";
    WriteFileBytes(registered, copy);
    InstallWorker(UninstallJob(registered));
    ASSERT_TRUE(collector.Pump());
    // Phases are posted only after the lock is taken, so their absence shows that the check came
    // first.
    EXPECT_EQ(collector.Count(WM_APP_PHASE), 0u) << "it ends before the lock";
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Temporary uninstaller does not match the registered executable\n");
    EXPECT_EQ(collector.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(collector.messages.back().wParam, 1u);
}

// The folder and the uninstaller come from the unelevated side, which anybody can start from a
// folder prepared to look like an installation. Each refusal comes before the lock.
// A registration is one per machine and every later run follows it; a registered folder below one
// that an ordinary user owns (who could rename it away and put their own in its place) is followed
// by no installation, upgrade or uninstallation: each stops before anything is extracted, locked or
// changed. Wine keeps no lists, so the user's folder is reported through the seam.
TEST_F(InstallWorkerRun, ARegistrationBelowAFolderAUserOwnsIsFollowedByNoRun) {
    const std::wstring userFolder = test::MakeInstallScratchFolder(L"users-node");
    const std::wstring installed = userFolder + L"\\Kavoru Gateway";
    const std::wstring missing = userFolder + L"\\Not Yet";
    WriteFileBytes(installed + L"\\Uninstall.exe", ReadFileBytes(OwnExecutablePath()));
    WriteFileBytes(installed + L"\\MANIFEST-SHA256.txt", "");
    std::map<std::wstring, std::wstring> reported{
        {userFolder, L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)"}};
    for (const std::wstring& level : PathLevelsFromRoot(installed)) reported.emplace(level, kProtectedInstallFolderSddl);
    reported.emplace(installed + L"\\Uninstall.exe", kProtectedInstallFolderSddl);
    const test::ReportedEntrySecurity security(reported);
    const auto refusal = [&](const std::wstring& location) {
        return L"ERROR: Install directory can be changed by non-administrators through " + userFolder +
               L" (owned by S-1-5-21-1-2-3-1001): " + location + L"\n";
    };
    const struct {
        const char* name;
        std::wstring registered;
        bool uninstall;
    } cases[] = {
        {"upgrade", installed, false},
        {"first installation into the registered folder", missing, false},
        {"uninstallation", installed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedRegistration registration{c.registered};
        MessageCollector collected;
        InstallJob job = c.uninstall ? UninstallJob(installed + L"\\Uninstall.exe") : ConfiguredJob();
        job.report = std::make_shared<WindowReport>(collected.window());
        job.installDirectory = c.registered;
        const win::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        job.readyForPreviousInstanceEnd = ready.get();
        InstallWorker(job);
        ASSERT_TRUE(collected.Pump());
        EXPECT_EQ(collected.JoinedLog(), refusal(c.registered));
        EXPECT_EQ(collected.Count(WM_APP_PHASE), 0u) << "it ends before the lock";
        EXPECT_EQ(::WaitForSingleObject(ready.get(), 0), WAIT_TIMEOUT);
        EXPECT_EQ(collected.messages.back().wParam, 1u);
        EXPECT_EQ(RegisteredLocation(), c.registered);
    }
    EXPECT_EQ(ReadFileBytes(installed + L"\\Uninstall.exe"), ReadFileBytes(OwnExecutablePath()));
    EXPECT_FALSE(PathExists(missing));
}

TEST_F(InstallWorkerRun, AnUninstallationActsOnlyOnTheRegisteredInstallation) {
    const std::wstring registered = test::MakeInstallScratchFolder(L"Registered Gateway");
    const std::wstring prepared = test::MakeScratchFolder(L"prepared");
    const std::string program = ReadFileBytes(OwnExecutablePath());
    for (const std::wstring& folder : {registered, prepared}) {
        WriteFileBytes(folder + L"\\Uninstall.exe", program);
        WriteFileBytes(folder + L"\\MANIFEST-SHA256.txt", "");
    }
    std::wstring shouted = registered;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::towupper);
    struct Case {
        std::optional<std::wstring> registration;
        std::wstring directory;
        std::wstring uninstaller;
        const wchar_t* refusal;  // null: accepted, the run goes on to the lock
    };
    const Case cases[] = {
        {std::nullopt, registered, registered + L"\\Uninstall.exe", L"No registered installation to uninstall"},
        {registered, prepared, prepared + L"\\Uninstall.exe", L"Uninstall location is not the registered installation"},
        {registered, prepared, registered + L"\\Uninstall.exe", L"Uninstall location is not the registered installation"},
        {registered, registered, prepared + L"\\Uninstall.exe",
         L"Uninstaller is not the registered installation's Uninstall.exe"},
        {registered + L"\\", shouted, registered + L"\\Uninstall.exe", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + L" " + c.uninstaller);
        test::ScopedRegistration registration{c.registration};
        MessageCollector collected;
        InstallJob job = UninstallJob(c.uninstaller);
        job.report = std::make_shared<WindowReport>(collected.window());
        job.installDirectory = c.directory;
        const win::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        job.readyForPreviousInstanceEnd = ready.get();
        InstallWorker(job);
        ASSERT_TRUE(collected.Pump());
        if (c.refusal != nullptr) {
            EXPECT_EQ(collected.JoinedLog(), std::wstring(L"ERROR: ") + c.refusal + L"\n");
            EXPECT_EQ(::WaitForSingleObject(ready.get(), 0), WAIT_TIMEOUT) << "an unattended first instance gets the code";
            EXPECT_EQ(collected.Count(WM_APP_PHASE), 0u) << "it ends before the lock";
            EXPECT_EQ(collected.messages.back().wParam, 1u);
        } else {
            EXPECT_EQ(collected.Count(WM_APP_PHASE), 2u) << collected.JoinedLog();
        }
        EXPECT_TRUE(PathExists(registered + L"\\Uninstall.exe"));
    }
}

TEST_F(InstallWorkerRun, AnUninstallationWithoutTheRegisteredPathIsRefused) {
    // An empty path fails the rule for local absolute paths, so the message speaks of the path's
    // form and not of the registration.
    InstallWorker(UninstallJob(L""));
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Only ordinary absolute local Windows paths are supported\n");
    EXPECT_EQ(collector.messages.back().wParam, 1u);
}

// The previous instance is waited for only once every check has passed and the lock is held,
// which an unattended hand-over learns from the event: its first instance ends no earlier.
TEST_F(InstallWorkerRun, ThePreviousInstanceIsWaitedForOnceTheChecksPassedAndTheLockIsHeld) {
    const std::wstring registered = test::MakeInstallScratchFolder(L"Waiting Gateway");
    WriteFileBytes(registered + L"\\Uninstall.exe", ReadFileBytes(OwnExecutablePath()));
    WriteFileBytes(registered + L"\\MANIFEST-SHA256.txt", "");
    test::ScopedRegistration registration{std::optional<std::wstring>(registered)};
    for (const bool previousEnded : {false, true}) {
        SCOPED_TRACE(previousEnded ? "the previous instance has ended" : "the previous instance never ends");
        std::wstring line = L"\"" + test::TestChildPath() + (previousEnded ? L"\" exit:0" : L"\" sleep:60000");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                     &startup, &started));
        win::UniqueHandle process(started.hProcess);
        win::UniqueHandle thread(started.hThread);
        if (previousEnded) ::WaitForSingleObject(process.get(), INFINITE);
        const win::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));

        MessageCollector collected;
        InstallJob job = UninstallJob(registered + L"\\Uninstall.exe");
        job.report = std::make_shared<WindowReport>(collected.window());
        job.installDirectory = registered;
        job.waitParentProcessId = started.dwProcessId;
        job.readyForPreviousInstanceEnd = ready.get();
        // The shipped wait is kPreviousInstanceWaitMs; what matters here is that it gives up.
        job.previousInstanceWaitMs = 1000;
        InstallWorker(job);
        ::TerminateProcess(process.get(), 0);
        ASSERT_TRUE(collected.Pump());
        EXPECT_EQ(::WaitForSingleObject(ready.get(), 0), WAIT_OBJECT_0);
        if (previousEnded) {
            EXPECT_EQ(collected.Count(WM_APP_PHASE), 2u) << collected.JoinedLog();
        } else {
            EXPECT_EQ(collected.JoinedLog(),
                      L"ERROR: Previous uninstaller instance has not exited; no installation files changed\n");
            EXPECT_EQ(collected.Count(WM_APP_PHASE), 0u);
            EXPECT_EQ(collected.messages.back().wParam, 1u);
            EXPECT_TRUE(PathExists(registered + L"\\Uninstall.exe"));
        }
    }
    EXPECT_EQ(kPreviousInstanceWaitMs, 30000u);
}

// Another process holds the lock's public name with the owner and list of the test's choosing,
// until the object ends.
class LockNameHolder {
public:
    // A constructor cannot use the fatal assertions, so a failed start only leaves holding_ false.
    // Tests have to check holding() before they rely on the name being taken.
    explicit LockNameHolder(const std::wstring& sddl) {
        // Process id and tick count together keep the marker of one holder from being mistaken for
        // that of an earlier one.
        const std::wstring ready = L"KavoruLockHolder" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(::GetTickCount64());
        // The steps run in this order, so the marker event appears only after the mutex exists
        // with the requested owner and list. The long sleep then keeps both alive until the
        // destructor ends the process.
        std::wstring line = L"\"" + test::TestChildPath() + L"\" \"hold-mutex:" + sddl + L"|" + kTransactionMutexName +
                            L"\" hold-name:" + ready + L" sleep:600000";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &startup, &started)) {
            return;
        }
        process_.reset(started.hProcess);
        ::CloseHandle(started.hThread);
        // Ready once its marker event exists; a holder that failed has ended instead.
        while (::WaitForSingleObject(process_.get(), 20) == WAIT_TIMEOUT) {
            if (win::UniqueHandle(::OpenEventW(SYNCHRONIZE, FALSE, ready.c_str()))) {
                holding_ = true;
                return;
            }
        }
    }
    // Ending a process is asynchronous. Only after the wait are its handles closed and the mutex
    // name free for the next holder.
    ~LockNameHolder() {
        if (process_) {
            ::TerminateProcess(process_.get(), 0);
            ::WaitForSingleObject(process_.get(), INFINITE);
        }
    }
    bool holding() const { return holding_; }

private:
    win::UniqueHandle process_;
    bool holding_ = false;
};

// Any user can create a mutex in the global namespace; only a holder with administrator rights
// may block an installation. The owner is what Windows gives the creator's object: the user for
// a program without elevation, Administrators or SYSTEM for an elevated one.
TEST_F(InstallWorkerRun, OnlyAnElevatedHolderOfTheLockNameBlocksAnInstallation) {
    const std::wstring user = test::CurrentUserSidText();
    ASSERT_FALSE(user.empty());
    struct Case {
        std::wstring sddl;
        bool blocks;
    };
    const Case cases[] = {
        {L"O:" + user + L"D:(A;;GA;;;WD)", false},          // created by a program without elevation
        {L"O:" + user + L"D:P", false},                     // and made unreadable to everybody
        {L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", true},         // an elevated installer or tool
        {L"O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", true},         // a deployment agent running as SYSTEM
    };
    ScopedEnvironment validate{L"KAVORU_TEST_CHILD_VALIDATE_STEPS", kAccepted};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sddl);
        LockNameHolder holder(c.sddl);
        ASSERT_TRUE(holder.holding());
        MessageCollector collected;
        CraftedStaging fresh;  // a transcript of an earlier case would be in the way
        std::optional<StagingDirectory> freshInspection = fresh.Record();
        InstallJob job = ConfiguredJob();
        job.report = std::make_shared<WindowReport>(collected.window());
        job.inspectionStaging = &freshInspection;
        job.installDirectory = fresh.target;
        const test::ScopedRegistration freshLocation(fresh.target);
        patch = kChangeRequest;
        InstallWorker(job);
        ASSERT_TRUE(collected.Pump());
        if (c.blocks) {
            EXPECT_EQ(ErrorLines(collected),
                      std::vector<std::wstring>{L"ERROR: Another product installation or uninstallation is running\n"});
            EXPECT_EQ(collected.messages.back().wParam, kTransactionBusyResult);
            EXPECT_EQ(kTransactionBusyResult, 1618u) << "deployment tools retry on this code";
        } else {
            EXPECT_TRUE(ErrorLines(collected).empty()) << collected.JoinedLog();
            EXPECT_EQ(collected.messages.back().wParam, 0u) << collected.JoinedLog();
        }
    }
}

// With the public name squatted, what still keeps two installers apart is the lock inside the
// private namespace that only administrators can create.
TEST(TransactionLock, TwoHoldersExcludeEachOtherEvenWithTheNameSquatted) {
    // Declared outside the loop and empty at first, so the first round runs with the name free and
    // the second with it taken.
    std::optional<LockNameHolder> squatter;
    for (bool squatted : {false, true}) {
        SCOPED_TRACE(squatted ? "squatted" : "free");
        if (squatted) {
            if (!PrivateNamespacesAvailable()) {
                // Leaves the whole test, but only after the round with the free name has been
                // checked.
                GTEST_SKIP() << "Wine has no private namespaces (CreatePrivateNamespaceW is a stub), so with the "
                                "public name squatted nothing keeps two installers apart there";
            }
            squatter.emplace(L"O:" + test::CurrentUserSidText() + L"D:P");
            ASSERT_TRUE(squatter->holding());
        }
        TransactionLock first = TransactionLock::Take();
        // The second attempt comes from the same thread. A mutex can be acquired again by the
        // thread that owns it, so plain ownership would not refuse here; the lock has to treat its
        // mere existence as taken.
        EXPECT_EQ(test::FailureOf([] { TransactionLock::Take(); }),
                  "Another product installation or uninstallation is running");
        // Assigning an empty lock gives up the held one while the variable lives on.
        first = TransactionLock();
        // The lock taken here is a temporary that ends with the statement, so the next round
        // starts without a holder.
        EXPECT_NO_THROW(TransactionLock::Take()) << "released with its record";
    }
}

TEST(TransactionLock, OnlyAdministratorsAndSystemAreElevatedOwners) {
    // The short forms are the SDDL names of Administrators, SYSTEM, Users and Everyone, and the
    // last entry has the form of an ordinary account. Users and Everyone also have well-known
    // SIDs, so being built in is not enough to count as elevated.
    for (const auto& [sid, elevated] : std::vector<std::pair<const wchar_t*, bool>>{
             {L"BA", true}, {L"SY", true}, {L"BU", false}, {L"WD", false}, {L"S-1-5-21-1-2-3-1000", false}}) {
        PSID parsed = nullptr;
        ASSERT_TRUE(::ConvertStringSidToSidW(sid, &parsed));
        EXPECT_EQ(IsElevatedOwner(parsed), elevated) << sid;
        ::LocalFree(parsed);
    }
    // An owner that is not known counts as not elevated.
    EXPECT_FALSE(IsElevatedOwner(nullptr));
}

TEST_F(InstallWorkerRun, WithoutAdministratorRightsNothingIsExtractedNorLocked) {
    // Wine runs every process elevated, so the token's answer comes from the elevation seam.
    const std::wstring temp = test::MakeScratchFolder(L"not-elevated-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    // An uninstallation would extract into TEMP and take the lock right after the checks.
    InstallJob job = UninstallJob(OwnExecutablePath());
    {
        // The reported answer lasts for the worker's run alone; the checks below use the real one
        // again.
        test::ReportedElevation elevation(false);
        InstallWorker(job);
    }
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.JoinedLog(), L"ERROR: Windows administrator authorization is required\n");
    EXPECT_EQ(collector.Count(WM_APP_PHASE), 0u) << "the phase after the lock was never posted";
    EXPECT_EQ(collector.messages.back().message, WM_APP_OPERATION_DONE);
    EXPECT_EQ(collector.messages.back().wParam, 1u);
    EXPECT_TRUE(test::ReadTree(temp).empty()) << "nothing was extracted";
    // Nor is the transaction lock left held: this process takes it as its first holder.
    ::SetLastError(ERROR_SUCCESS);
    // CreateMutexW also returns a valid handle when the name already exists and tells the
    // difference only through the last error. That is why the error is cleared before the call and
    // examined after it.
    win::UniqueHandle lock(::CreateMutexW(nullptr, FALSE, L"Global\\KavoruGatewayInstallTransaction"));
    EXPECT_TRUE(lock.valid());
    EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

}  // namespace
}  // namespace kavoru

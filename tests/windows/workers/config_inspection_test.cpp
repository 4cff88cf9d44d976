// The background configuration inspection, run in this process against a hidden window that
// keeps what it is sent. The gateway program is the runner's test child, told by the test what
// to answer; one test extracts the package this test program embeds, as the installer does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/window_messages.h"
#include "support/standin_only.h"
#include "transaction/config_inspection.h"
#include "config/json_reader.h"
#include "config/json_writer.h"
#include "config/json_value.h"
#include "support/failing_posts.h"
#include "transaction/transaction_test_support.h"
#include "workers/worker_test_support.h"

namespace kavoru {
namespace {

// One inspection run reporting to the window, as the window starts it.
void InspectInto(HWND window) {
    // The worker is called directly on the caller's thread, so its messages have been sent, or
    // refused, by the time this returns. That lets a test wrap one run in a scope that makes posts
    // fail and look at the counts right after it.
    WindowReport report(window);
    ConfigInspectionWorker(report);
}

using test::CraftedStaging;
using test::MessageCollector;
using test::ScopedEnvironment;
using test::TextStep;

// Shown in the window when the reason itself goes to the log, as with a failed verification or an
// empty answer.
constexpr wchar_t kFixedFailure[] = L"无法读取网关配置，请重试检测。";

// A complete answer in which just the preset flag varies, so a test that passes false changes one
// condition and nothing else. In the raw string the two backslashes of the adapter's name are a
// JSON escape and parse to a single one.
std::string ReadResponseText(bool presetAvailable) {
    const std::string fingerprint(64, 'a');
    return std::string(R"({"version":1,"ok":true,"mode":"new","snapshotFingerprint":")") + fingerprint +
           R"(","hasAdmin":false,"adminUsername":"","config":{"gatewayName":"line-7","rendezvousServer":"old.example",)"
           R"("relayServer":"","apiServer":"","key":"k1","uplinkDnsServer":"","directAccessPort":20710,)"
           R"("uplinkAutoDetect":true,"remoteAccessEnabled":false,"fileAccessEnabled":true,)"
           R"("uplink":{"stableId":"","nameHint":"","macHint":"","sourceIpv4":""},)"
           R"("device":{"stableId":"{B}","nameHint":"Wi-Fi","macHint":"02-00-00-00-00-02","sourceIpv4":"10.1.0.5"}},)"
           R"("installationPresetAvailable":)" + (presetAvailable ? "true" : "false") +
           R"(,"installationPresetAdminUsername":"factory-admin",)"
           R"("installationPresetServers":{"rendezvousServer":"rv.example","relayServer":"relay.example","apiServer":"api.example"},)"
           R"("nics":[{"stableId":"{B}","name":"以太网 \\ 2","mac":"02-00-00-00-00-02","up":true,"ipv4":[{"address":"10.1.0.5"}]}],)"
           R"("warnings":[]})";
}

// Each test starts from its own crafted staging directory in the shared holder, as if an earlier
// inspection had extracted it.
class ConfigInspection : public ::testing::Test {
protected:
    void SetUp() override { InspectionStaging() = staging.Record(); }
    // GoogleTest runs TearDown before it destroys the fixture, so the shared holder lets go of its
    // record while the staging member still exists.
    void TearDown() override { InspectionStaging().reset(); }

    void RunWorker() {
        InspectInto(collector.window());
        // A failed assertion here leaves just this helper; the test goes on to its own checks.
        ASSERT_TRUE(collector.Pump());
    }

    CraftedStaging staging;
    MessageCollector collector;
};

TEST_F(ConfigInspection, PostsTheParsedResponseOnceAfterVerifyingThePackage) {
    const std::string response = ReadResponseText(true);
    // The child writes the line break as a separate step after the answer, so the reader has to
    // join the pieces and accept trailing white space.
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", TextStep(response) + L"\n" + TextStep("\r\n")};
    RunWorker();

    // Asserted, not merely expected, because the lines below dereference the first such message.
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_READ), 1u);
    EXPECT_EQ(collector.Count(WM_APP_CONFIG_READ_FAILED), 0u);
    EXPECT_EQ(collector.messages.back().message, WM_APP_CONFIG_READ) << "the final message comes last";
    const test::PostedMessage& posted = *collector.First(WM_APP_CONFIG_READ);
    ASSERT_TRUE(posted.tree.has_value());
    EXPECT_TRUE(Equals(*posted.tree, ParseGatewayResponse(response)));
    // The verification's own lines reach the window's log before the tree.
    EXPECT_NE(collector.JoinedLog().find(L"Payload verified: 3 files"), std::wstring::npos) << collector.JoinedLog();
    EXPECT_EQ(collector.JoinedLog().find(L"Configuration inspection failed"), std::wstring::npos);
}

TEST_F(ConfigInspection, WhileTheWindowsQueueIsFullTheVerificationLinesAreCountedAsLostAndTheTreeStillArrives) {
    const std::string response = ReadResponseText(true);
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", TextStep(response)};
    // More refusals than the verification has lines: the notice is refused too and tried again.
    constexpr int kRefusedLines = 100;
    {
        // Refuses posts of log lines alone, so the tree, sent as another message, still gets
        // through.
        test::FailingPosts full(kRefusedLines, WM_APP_LOG_LINE);
        InspectInto(collector.window());
    }
    ASSERT_TRUE(collector.Pump());
    EXPECT_EQ(collector.messages.back().message, WM_APP_CONFIG_READ);
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_READ), 1u);
    EXPECT_TRUE(Equals(*collector.First(WM_APP_CONFIG_READ)->tree, ParseGatewayResponse(response)));

    // The same verification once more with room in the queue tells how many lines it has.
    MessageCollector unhindered;
    // The number of lines is measured instead of written down, so the test keeps working when the
    // verification logs more or less.
    InspectInto(unhindered.window());
    ASSERT_TRUE(unhindered.Pump());
    const size_t verificationLines = unhindered.LogLines().size();
    ASSERT_GT(verificationLines, 0u);
    // Fewer lines than refusals means that the loss notice itself was refused at least once before
    // it got through.
    ASSERT_LT(verificationLines, static_cast<size_t>(kRefusedLines));
    // One notice replaces the lost lines, and its number is that of the lines, not of the
    // refusals: repeated tries of the notice are not counted.
    EXPECT_EQ(collector.LogLines(),
              std::vector<std::wstring>{L"WARNING: " + std::to_wstring(verificationLines) +
                                        L" log lines could not be shown in this window; they are lost.\n"});
}

TEST_F(ConfigInspection, TheFailureMessageArrivesWhenTheQueueTakesItOnlyAfterManyTries) {
    // The child ends with code 0 and writes nothing, which is a failure in itself and so leads to
    // the message under test.
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", L"exit:0\n"};
    {
        test::FailingPosts full(40, WM_APP_CONFIG_READ_FAILED);
        InspectInto(collector.window());
        // The try after 40 refusals succeeds. Giving up earlier would leave a smaller count and
        // the window without a final message.
        EXPECT_EQ(test::FailingPosts::RefusedOf(WM_APP_CONFIG_READ_FAILED), 40);
    }
    ASSERT_TRUE(collector.Pump());
    ASSERT_EQ(collector.messages.back().message, WM_APP_CONFIG_READ_FAILED);
    EXPECT_EQ(collector.messages.back().text, kFixedFailure);
    EXPECT_NE(collector.JoinedLog().find(L"Configuration inspection failed: Empty gateway response\n"), std::wstring::npos);
}

// One way for the inspection to fail, with what the window and the log should show for it. The
// reason goes either to the log, with the fixed text in the window, or straight into the window
// when the gateway program refused.
struct FailureCase {
    const char* name;
    std::vector<std::wstring> steps;  // of the gateway program
    bool verifyFails;
    const wchar_t* logLine;           // nullptr: no failure line at all
    std::wstring shownText;           // text of WM_APP_CONFIG_READ_FAILED
};

// Ends each step with a line break, the form in which the child reads its script.
std::wstring Lines(const std::vector<std::wstring>& steps) {
    std::wstring joined;
    for (const std::wstring& step : steps) joined += step + L"\n";
    return joined;
}

TEST_F(ConfigInspection, EveryOtherOutcomeEndsInOneFailureMessage) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::vector<FailureCase> cases = {
        {"verification fails", {TextStep(ReadResponseText(true))}, true,
         L"Configuration inspection failed: 安装文件校验失败，请重新获取完整安装包。\n", kFixedFailure},
        {"empty output", {L"exit:0"}, false, L"Configuration inspection failed: Empty gateway response\n",
         kFixedFailure},
        {"refused with its own text", {TextStep(R"({"version":1,"ok":false,"error":"网关服务未就绪"})"), L"exit:1"},
         false, nullptr, L"网关服务未就绪"},
        {"refused without a text", {TextStep(R"({"version":1,"ok":true})"), L"exit:3"}, false, nullptr,
         L"无法完成配置检查，请重试。"},
        {"no preset", {TextStep(ReadResponseText(false))}, false,
         L"Configuration inspection failed: 安装包缺少已确认的预置参数，请重新获取完整安装包。\n", kFixedFailure},
        {"not JSON, exit code 1", {TextStep("not json"), L"exit:1"}, false, nullptr, kFixedFailure},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        MessageCollector collected;
        ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", Lines(failure.steps)};
        // Optional, so the variables exist just for the case that needs them and are restored at
        // the end of the pass. Left set, they would make the verification fail in the cases that
        // follow.
        std::optional<ScopedEnvironment> verify;
        std::optional<ScopedEnvironment> only;
        if (failure.verifyFails) {
            verify.emplace(L"KAVORU_PS_EXIT_CODE", L"1");
            only.emplace(L"KAVORU_PS_ONLY_ACTION", L"Verify");
        }
        InspectInto(collected.window());
        ASSERT_TRUE(collected.Pump());

        // The outcome is exclusive: one failure message, no tree beside it, and nothing after it.
        EXPECT_EQ(collected.Count(WM_APP_CONFIG_READ), 0u);
        ASSERT_EQ(collected.Count(WM_APP_CONFIG_READ_FAILED), 1u);
        EXPECT_EQ(collected.messages.back().message, WM_APP_CONFIG_READ_FAILED);
        EXPECT_EQ(collected.First(WM_APP_CONFIG_READ_FAILED)->text, failure.shownText);
        const std::wstring log = collected.JoinedLog();
        // Three checks follow from the row. A given line must be in the log; a refusal shown in
        // the window must not be logged as a failed inspection; and for output that is not JSON
        // just the prefix is required, since the parser's wording is left open.
        if (failure.logLine != nullptr) {
            EXPECT_NE(log.find(failure.logLine), std::wstring::npos) << log;
        } else if (failure.shownText != kFixedFailure) {
            EXPECT_EQ(log.find(L"Configuration inspection failed"), std::wstring::npos) << log;
        } else {
            EXPECT_NE(log.find(L"Configuration inspection failed: "), std::wstring::npos) << log;
        }
    }
}

TEST_F(ConfigInspection, AGatewayProgramThatStaysSilentIsStoppedAfterThirtySeconds) {
    // The child sleeps 15 seconds longer than the limit, so it cannot end by itself first. If it
    // did, the log would name an empty answer and not the timeout expected below. The test
    // therefore takes about half a minute.
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", L"sleep:45000\n"};
    RunWorker();
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_READ_FAILED), 1u);
    EXPECT_EQ(collector.First(WM_APP_CONFIG_READ_FAILED)->text, kFixedFailure);
    EXPECT_NE(collector.JoinedLog().find(L"Configuration inspection failed: 配置检查超时，请重试。\n"), std::wstring::npos)
        << collector.JoinedLog();
}

// The verification and the configuration read start their programs by paths in the staging
// folder; each start first checks that the path still leads to the held folder, so a copy put in its
// place (by a user who owns TEMP) never runs, before the verification nor after it.
TEST_F(ConfigInspection, AStagingFolderNoLongerAtItsPathIsRefusedBeforeTheVerification) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    // The child would give a valid answer, so the moved folder is the one reason left for the run
    // to fail.
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", TextStep(ReadResponseText(true)) + L"\n"};
    if (!staging.SwapForACopy()) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    RunWorker();
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_READ_FAILED), 1u) << collector.JoinedLog();
    const std::wstring log = collector.JoinedLog();
    EXPECT_NE(log.find(L"Private staging directory is no longer at its path: " + staging.path), std::wstring::npos) << log;
    // The absence of this line shows that the check came before the verification and not after it.
    EXPECT_EQ(log.find(L"Payload verified:"), std::wstring::npos) << "the verification ran on the copy: " << log;
}

TEST_F(ConfigInspection, AStagingFolderMovedDuringTheVerificationIsRefusedBeforeTheConfigurationRead) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    ScopedEnvironment read{L"KAVORU_TEST_CHILD_READ_STEPS", TextStep(ReadResponseText(true)) + L"\n"};
    const std::wstring started = staging.folder + L"-started.txt";
    const std::wstring release = staging.folder + L"-release.txt";
    ScopedEnvironment record{L"KAVORU_PS_RECORD_ARGS", started};
    ScopedEnvironment hold{L"KAVORU_PS_RELEASE_FILE", release};
    ScopedEnvironment only{L"KAVORU_PS_ONLY_ACTION", L"Verify"};
    std::thread inspection([&] { InspectInto(collector.window()); });
    // The verification's PowerShell has started (it records its arguments first) and waits.
    const ULONGLONG deadline = ::GetTickCount64() + 120000;
    while (!test::PathExists(started) && ::GetTickCount64() < deadline) ::Sleep(20);
    // Kept in a variable instead of asserted, because an early return would destroy a thread that
    // is still joinable, and that ends the whole program.
    const bool appeared = test::PathExists(started);
    const bool swapped = appeared && staging.SwapForACopy();
    test::WriteFileBytes(release, "go");
    inspection.join();
    ASSERT_TRUE(appeared) << "the verification's PowerShell never started";
    if (!swapped) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    ASSERT_TRUE(collector.Pump());
    ASSERT_EQ(collector.Count(WM_APP_CONFIG_READ_FAILED), 1u) << collector.JoinedLog();
    const std::wstring log = collector.JoinedLog();
    // Both lines together fix the moment: the verification had finished, and the next start was
    // the one refused.
    EXPECT_NE(log.find(L"Payload verified:"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"Private staging directory is no longer at its path: " + staging.path), std::wstring::npos) << log;
}

// Stage A runs on the package this test program embeds, like the installer's own.
TEST(ConfigInspectionExtraction, ExtractsOnceAndReusesTheStagingDirectoryOnTheNextAttempt) {
    // Clears the shared holder, since a record left there would be reused and nothing would be
    // extracted.
    InspectionStaging().reset();
    const std::wstring temp = test::MakeScratchFolder(L"inspection-temp");
    // Sends the extraction into a scratch folder for the length of the test, which also makes the
    // expected start of the path known.
    ScopedEnvironment tempVariable{L"TEMP", temp};

    MessageCollector first;
    InspectInto(first.window());
    ASSERT_TRUE(first.Pump());
    ASSERT_TRUE(InspectionStaging().has_value()) << first.JoinedLog();
    const std::wstring path = InspectionStaging()->path;
    // A search that may match at position 0 alone, which makes this a test for a prefix.
    EXPECT_EQ(path.rfind(temp + L"\\KavoruSetup-", 0), 0u) << path;
    EXPECT_NE(first.JoinedLog().find(L"STAGING=" + path), std::wstring::npos) << first.JoinedLog();
    EXPECT_NE(first.JoinedLog().find(L"KAVORU_NATIVE_EXTRACTION_OK files="), std::wstring::npos);
    // Either final message will do, because the answer of the embedded gateway program is not the
    // subject here; there must be exactly one.
    EXPECT_EQ(first.Count(WM_APP_CONFIG_READ) + first.Count(WM_APP_CONFIG_READ_FAILED), 1u);

    MessageCollector second;
    InspectInto(second.window());
    ASSERT_TRUE(second.Pump());
    // The second run finds the record of the first and keeps its folder, so nothing is unpacked
    // again.
    EXPECT_EQ(InspectionStaging()->path, path);
    EXPECT_EQ(second.JoinedLog().find(L"STAGING="), std::wstring::npos) << "no second extraction";
    // The verification runs again on every attempt.
    EXPECT_NE(second.JoinedLog().find(L"Payload verified:"), std::wstring::npos) << second.JoinedLog();
    EXPECT_EQ(second.Count(WM_APP_CONFIG_READ) + second.Count(WM_APP_CONFIG_READ_FAILED), 1u);
    InspectionStaging().reset();
}

TEST(ConfigInspectionExtraction, AMissingTempIsReportedAndStoresNothing) {
    InspectionStaging().reset();
    // Windows limits a variable to 32767 characters, so this holds the longest value and its
    // terminator.
    wchar_t saved[32768];
    // A length of 0 stands for a variable that was not set, and passing nullptr below then leaves
    // it unset.
    const DWORD length = ::GetEnvironmentVariableW(L"TEMP", saved, 32768);
    ::SetEnvironmentVariableW(L"TEMP", nullptr);
    MessageCollector collected;
    InspectInto(collected.window());
    ::SetEnvironmentVariableW(L"TEMP", length > 0 ? saved : nullptr);
    // The assertions start after TEMP is back in place, so a failing one cannot leave the later
    // tests without it.
    ASSERT_TRUE(collected.Pump());
    EXPECT_FALSE(InspectionStaging().has_value());
    // The whole log is compared, which shows that the run stopped before it extracted or verified
    // something.
    EXPECT_EQ(collected.JoinedLog(),
              L"Configuration inspection failed: Missing required Windows environment variable\n");
    ASSERT_EQ(collected.Count(WM_APP_CONFIG_READ_FAILED), 1u);
    EXPECT_EQ(collected.First(WM_APP_CONFIG_READ_FAILED)->text, kFixedFailure);
}

}  // namespace
}  // namespace kavoru

/*
 * Tests the path rules, the line splitter and the runner of child processes, the last against real
 * programs started from disk. Such a child carries out its arguments as steps in order, such as
 * text, sleep or exit. A response string passed to the runner selects capture with a time-out; a
 * null one selects streaming to the sink without one. Tests of forced termination let the child
 * hold a named event and then sleep for a minute, so a name that is gone after the call shows that
 * the runner ended the child.
 */
#include "transaction/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/text_conversion.h"
#include "transaction/transaction_test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using test::CollectingSink;
using test::FailureOf;
using test::TestChildPath;

std::wstring SystemRoot() { return ReadEnvironmentVariable(L"SystemRoot"); }

// Capture mode: output is gathered in `response` and the sink is a discarding one. The optional
// request becomes the child's standard input.
DWORD Capture(const std::vector<std::wstring>& steps, std::string& response, DWORD timeoutMs = kChildTimeoutMs,
              std::optional<std::string_view> request = std::nullopt) {
    return RunChildProcess(TestChildPath(), steps, SystemRoot(), DiscardingSink(), request, &response, timeoutMs);
}

// Streaming mode: the null response sends the output to `collected` line by line. `timeoutMs` is
// passed on so that a test can show it has no effect here.
DWORD Stream(const std::vector<std::wstring>& steps, CollectingSink& collected, DWORD timeoutMs = kChildTimeoutMs) {
    return RunChildProcess(TestChildPath(), steps, SystemRoot(), collected.sink(), std::nullopt, nullptr, timeoutMs);
}

// A name that only one child of this test run uses.
std::wstring MarkerName(const wchar_t* purpose) {
    // The process id keeps test runs side by side apart, and the purpose keeps the tests of one
    // run apart, as in "KavoruTestChild-1234-oversize".
    return L"KavoruTestChild-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + purpose;
}

bool MarkerExists(const std::wstring& name) {
    // The event exists as long as some process holds a handle to it. This handle closes on return,
    // so looking does not keep the name alive.
    win::UniqueHandle marker(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return marker.valid();
}

// ---- pure parts ----

TEST(IsSamePath, TreatsSlashesAndSeparatorRunsAlikeButNothingElse) {
    struct Case {
        const wchar_t* left;
        const wchar_t* right;
        bool same;
    };
    const Case cases[] = {
        {L"C:\\windows\\System32/WindowsPowerShell/v1.0/powershell.exe",
         L"C:\\windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", true},
        {L"C:/windows//System32\\\\WindowsPowerShell/v1.0/powershell.exe",
         L"C:\\windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", true},
        {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
         L"C:\\windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", false},
        {L"\\\\?\\C:\\windows\\powershell.exe", L"C:\\windows\\powershell.exe", false},
        {L"C:\\windows\\powershell.exe ", L"C:\\windows\\powershell.exe", false},
        {L"C:\\dir\\", L"C:\\dir", false},
    };
    for (const Case& test : cases) EXPECT_EQ(IsSamePath(test.left, test.right), test.same) << test.left;
}

TEST(SystemPowerShellPath, KeepsTheForwardSlashesOfTheRelativePart) {
    EXPECT_EQ(SystemPowerShellPath(L"C:\\windows"), L"C:\\windows\\System32/WindowsPowerShell/v1.0/powershell.exe");
    // A root that already ends in a backslash gets no second one, so both spellings give the same
    // text.
    EXPECT_EQ(SystemPowerShellPath(L"C:\\windows\\"), L"C:\\windows\\System32/WindowsPowerShell/v1.0/powershell.exe");
}

TEST(ChooseApplicationName, StartsOnlyTheSystemPowerShellByTheGivenPath) {
    const std::wstring root = L"C:\\windows";
    EXPECT_EQ(ChooseApplicationName(L"C:\\windows\\System32/WindowsPowerShell/v1.0/powershell.exe", root),
              L"C:\\windows\\System32/WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_EQ(ChooseApplicationName(L"C:/windows/System32/WindowsPowerShell/v1.0/powershell.exe", root),
              L"C:/windows/System32/WindowsPowerShell/v1.0/powershell.exe");
    // Same file on a case-insensitive disk, but not the same text: treated like any other program.
    EXPECT_EQ(ChooseApplicationName(L"C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", root),
              L"\\\\?\\C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(ChooseApplicationName(L"C:/Staging/content/payload/kavoru-gateway.exe", root),
              L"\\\\?\\C:\\Staging\\content\\payload\\kavoru-gateway.exe");
    for (const wchar_t* relative : {L"powershell.exe", L"payload\\kavoru-gateway.exe", L"\\\\server\\share\\x.exe"}) {
        EXPECT_EQ(FailureOf([&] { ChooseApplicationName(relative, root); }),
                  "Only absolute local file paths are supported")
            << relative;
    }
}

TEST(OutputLineSplitter, HandsOnLinesWithTheirCarriageReturnsAndTheRestAtTheEnd) {
    CollectingSink collected;
    OutputLineSplitter lines(collected.sink());
    lines.Append("first\r\nsec");
    // "sec" was held back and is completed here to "second\n". The empty line comes through as a
    // lone line feed, and "thi" waits for more text or for Finish.
    lines.Append("ond\n\nthi");
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"first\r\n", "second\n", "\n"}));
    lines.Append("rd");
    lines.Finish();
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"first\r\n", "second\n", "\n", "third"}));
}

TEST(OutputLineSplitter, DeliversTheWholePendingTextOnceItExceedsTheLimit) {
    CollectingSink collected;
    OutputLineSplitter lines(collected.sink());
    lines.Append(std::string(kMaxPendingLineBytes, 'a'));
    EXPECT_TRUE(collected.lines.empty()) << "exactly the limit is still held back";
    // Two more bytes take the pending text over the limit. It goes out whole, as limit + 2 bytes,
    // and is not cut at the limit.
    lines.Append("bc");
    ASSERT_EQ(collected.lines.size(), 1u);
    EXPECT_EQ(collected.lines[0], std::string(kMaxPendingLineBytes, 'a') + "bc");

    lines.Append(std::string(40000, 'd') + "\nrest");
    lines.Finish();
    ASSERT_EQ(collected.lines.size(), 3u);
    EXPECT_EQ(collected.lines[1], std::string(40000, 'd') + "\n");
    EXPECT_EQ(collected.lines[2], "rest");
}

TEST(OutputLineSplitter, FinishWithNothingPendingSendsNothing) {
    CollectingSink collected;
    OutputLineSplitter lines(collected.sink());
    lines.Append("done\n");
    lines.Finish();
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"done\n"}));
}

// ---- the runner under Wine ----

TEST(RunChildProcess, ReturnsTheChildsExitCodeInBothModes) {
    CollectingSink collected;
    // The step text ends in a backslash and an n; the child turns these two characters into a line
    // feed.
    EXPECT_EQ(Stream({L"text:streamed\\n", L"exit:7"}, collected), 7u);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"streamed\n"}));
    std::string response;
    EXPECT_EQ(Capture({L"text:captured", L"exit:3"}, response), 3u);
    EXPECT_EQ(response, "captured");
}

TEST(RunChildProcess, DeliversARequestOfTheLargestSize) {
    std::string request(kMaxConfigurationRequestBytes, '\0');
    // The letters repeat every 26 bytes (index 25 is z, index 26 is a again), so pieces that
    // arrive in the wrong order can show up, which a single repeated letter would hide.
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>('a' + i % 26);
    std::string response;
    EXPECT_EQ(Capture({L"echo-stdin"}, response, kChildTimeoutMs, request), 0u);
    EXPECT_EQ(response, request);
}

TEST(RunChildProcess, ARequestTheChildNeverReadsStillCountsAsDelivered) {
    const std::string request(kMaxConfigurationRequestBytes, '{');
    std::string response;
    // The child exits with its input unread. Writing to the abandoned pipe may then fail, and that
    // must not hide the exit code or the output.
    EXPECT_EQ(Capture({L"sleep:200", L"text:ignored input"}, response, kChildTimeoutMs, request), 0u);
    EXPECT_EQ(response, "ignored input");
}

TEST(RunChildProcess, RefusesALargerRequestBeforeStartingAnything) {
    const std::string request(kMaxConfigurationRequestBytes + 1, 'x');
    std::string response;
    // A program that does not exist shows that no start was attempted.
    EXPECT_EQ(FailureOf([&] {
                  RunChildProcess(L"C:\\does-not-exist\\helper.exe", {}, SystemRoot(), DiscardingSink(), request,
                                  &response, kChildTimeoutMs);
              }),
              "Gateway configuration request exceeds its size limit");
}

TEST(RunChildProcess, AcceptsAResponseOfExactlyTheLimit) {
    std::string response;
    // 262144 is 256 * 1024 and has to match kMaxGatewayResponseBytes; the next test asks for one
    // byte more.
    EXPECT_EQ(Capture({L"write:262144"}, response), 0u);
    EXPECT_EQ(response.size(), kMaxGatewayResponseBytes);
}

TEST(RunChildProcess, TerminatesAChildWhoseResponseIsOneByteTooLong) {
    const std::wstring marker = MarkerName(L"oversize");
    std::string response;
    EXPECT_EQ(FailureOf([&] { Capture({L"hold-name:" + marker, L"write:262145", L"sleep:60000"}, response); }),
              "Gateway response exceeds its size limit");
    EXPECT_LE(response.size(), kMaxGatewayResponseBytes);
    EXPECT_FALSE(MarkerExists(marker)) << "the child is still running";
}

TEST(RunChildProcess, MarkerOfARunningChildIsVisible) {
    // Makes the "child is gone" checks above and below meaningful.
    const std::wstring marker = MarkerName(L"visible");
    // The child stays until the sink has looked; the file lets it go.
    const std::wstring release = test::MakeScratchFolder(L"visible") + L"\\release";
    bool seenWhileRunning = false;
    // Called while RunChildProcess is still at work. The look must come before the release file is
    // written, since the child may end right after that.
    const LogSink sink = [&](const std::string& line) {
        if (line != "ready\n") return;
        seenWhileRunning = MarkerExists(marker);
        test::WriteFileBytes(release, "");
    };
    RunChildProcess(TestChildPath(), {L"hold-name:" + marker, L"text:ready\\n", L"wait-file:" + release}, SystemRoot(),
                    sink, std::nullopt, nullptr, kChildTimeoutMs);
    EXPECT_TRUE(seenWhileRunning);
    EXPECT_FALSE(MarkerExists(marker));
}

TEST(RunChildProcess, TerminatesASilentChildAfterTheTimeOutInCaptureMode) {
    const std::wstring marker = MarkerName(L"timeout");
    std::string response;
    EXPECT_EQ(FailureOf([&] { Capture({L"hold-name:" + marker, L"text:ready", L"sleep:60000"}, response, 3000); }),
              "配置检查超时，请重试。");
    // Steps run in order, so "ready" proves that the event was created; otherwise a missing marker
    // could mean a child that never got that far. It also shows that text read before the time-out
    // is kept.
    ASSERT_EQ(response, "ready") << "the child did not get going before the time-out";
    EXPECT_FALSE(MarkerExists(marker)) << "the child is still running";
}

std::wstring GuiTestChildPath() { return test::OutDirectory() + L"\\standins\\test-child-gui.exe"; }

// A child that closes its output and stays alive ends the reading at once; the time-out must
// still hold for the wait that follows. Both subsystems, since they differ under Wine.
TEST(RunChildProcess, TerminatesAChildThatClosedItsOutputAndStaysAfterTheTimeOut) {
    for (const std::wstring& child : {TestChildPath(), GuiTestChildPath()}) {
        const std::wstring marker = MarkerName(L"closed");
        std::string response;
        const ULONGLONG start = ::GetTickCount64();
        const std::string failure = FailureOf([&] {
            RunChildProcess(child, {L"hold-name:" + marker, L"text:ready", L"close-output", L"sleep:60000"}, SystemRoot(),
                            DiscardingSink(), std::nullopt, &response, 3000);
        });
        EXPECT_EQ(failure, "配置检查超时，请重试。") << WideToUtf8(child);
        EXPECT_EQ(response, "ready") << WideToUtf8(child);
        // 30 s lies between the 3 s time-out and the child's 60 s sleep, so a runner that waited
        // for the sleep to finish would fail here.
        EXPECT_LT(::GetTickCount64() - start, 30000u) << "the runner waited for the child's own end";
        EXPECT_FALSE(MarkerExists(marker)) << "the child is still running: " << WideToUtf8(child);
    }
}

TEST(RunChildProcess, AChildThatClosedItsOutputAndEndsInTimeIsNoFailure) {
    std::string response;
    // The child lives 500 ms beyond its closed output, so the runner has to wait for the process
    // itself to get exit code 7.
    EXPECT_EQ(RunChildProcess(GuiTestChildPath(), {L"text:done", L"close-output", L"sleep:500", L"exit:7"}, SystemRoot(),
                              DiscardingSink(), std::nullopt, &response, kChildTimeoutMs),
              7u);
    EXPECT_EQ(response, "done");
}

TEST(RunChildProcess, ASinkThatThrowsEndsTheChildBeforeTheFailureTravelsOn) {
    const std::wstring marker = MarkerName(L"sink");
    // Streaming has no time-out to fall back on, so a runner that let this exception pass without
    // ending the child would leave the marker behind.
    const LogSink throwing = [](const std::string&) { throw std::runtime_error("sink refused the line"); };
    EXPECT_EQ(FailureOf([&] {
                  RunChildProcess(TestChildPath(), {L"hold-name:" + marker, L"text:first\\n", L"sleep:60000"},
                                  SystemRoot(), throwing, std::nullopt, nullptr, kChildTimeoutMs);
              }),
              "sink refused the line");
    EXPECT_FALSE(MarkerExists(marker)) << "the child is still running";
}

TEST(RunChildProcess, StreamingModeHasNoTimeOut) {
    CollectingSink collected;
    // 1,500 ms of silence against a value of 100 ms: the call would fail here if streaming applied
    // it.
    EXPECT_EQ(Stream({L"sleep:1500", L"text:after silence\\n"}, collected, 100), 0u);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"after silence\n"}));
}

TEST(RunChildProcess, StreamsLinesWithCarriageReturnsAndALastPieceWithoutLineFeed) {
    CollectingSink collected;
    // The pause spreads the output over time. The last piece has no line feed and is handed on
    // when the output ends.
    EXPECT_EQ(Stream({L"text:one\\r\\ntwo\\n", L"sleep:100", L"text:three\\r\\nno line feed"}, collected), 0u);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"one\r\n", "two\n", "three\r\n", "no line feed"}));
}

TEST(RunChildProcess, StreamsLongTextWithoutLineFeedInPiecesAboveTheLimit) {
    CollectingSink collected;
    EXPECT_EQ(Stream({L"write:100000", L"text:\\nend\\n"}, collected), 0u);
    EXPECT_EQ(collected.joined(), std::string(100000, 'x') + "\nend\n");
    ASSERT_GE(collected.lines.size(), 3u);
    // Leaves out the last two lines: the remaining x's up to the line feed, which may be few, and
    // "end\n". Writing i + 2 avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 2 < collected.lines.size(); ++i) {
        // The whole pending buffer each time: more than the limit, at most one read beyond it.
        EXPECT_GT(collected.lines[i].size(), kMaxPendingLineBytes);
        EXPECT_LE(collected.lines[i].size(), kMaxPendingLineBytes + kOutputReadBytes);
    }
    EXPECT_EQ(collected.lines.back(), "end\n");
}

TEST(RunChildProcess, CaptureReturnsWhileAGrandchildStillHoldsThePipe) {
    std::string response;
    // The grandchild keeps the pipe open for 3 s. Capture ends with the child, so the later
    // "grandchild done" line is not in the response.
    EXPECT_EQ(Capture({L"text:child done\\n", L"grandchild:3000"}, response), 0u);
    EXPECT_EQ(response, "child done\n");
}

TEST(RunChildProcess, StreamingWaitsUntilTheGrandchildClosesThePipe) {
    CollectingSink collected;
    EXPECT_EQ(Stream({L"text:child done\\n", L"grandchild:1000"}, collected), 0u);
    // Streaming ends with the pipe and not with the child, so the grandchild's line arrives too.
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"child done\n", "grandchild done\n"}));
}

TEST(RunChildProcess, RefusesARelativeExecutablePath) {
    for (const wchar_t* relative : {L"test-child.exe", L"standins\\test-child.exe"}) {
        CollectingSink collected;
        EXPECT_EQ(FailureOf([&] {
                      RunChildProcess(relative, {L"text:started"}, SystemRoot(), collected.sink(), std::nullopt,
                                      nullptr, kChildTimeoutMs);
                  }),
                  "Only absolute local file paths are supported");
        EXPECT_TRUE(collected.lines.empty());
    }
}

TEST(RunChildProcess, StartsAnAbsolutePathWrittenWithForwardSlashes) {
    std::wstring path = TestChildPath();
    std::replace(path.begin(), path.end(), L'\\', L'/');
    std::string response;
    EXPECT_EQ(RunChildProcess(path, {L"text:ok"}, SystemRoot(), DiscardingSink(), std::nullopt, &response,
                              kChildTimeoutMs),
              0u);
    EXPECT_EQ(response, "ok");
}

TEST(RunChildProcess, ReportsAProgramThatCannotBeStarted) {
    const std::string failure = FailureOf([&] {
        RunChildProcess(L"C:\\does-not-exist\\helper.exe", {}, SystemRoot(), DiscardingSink(), std::nullopt, nullptr,
                        kChildTimeoutMs);
    });
    // rfind with position 0 tests for a prefix; the error number that follows is left open.
    EXPECT_EQ(failure.rfind("Start installer helper (Windows error ", 0), 0u) << failure;
}

// Starts the test child the ordinary way, inheriting every inheritable handle, and returns its
// output: the control for the allow-list test.
std::string RunInheritingEverything(const std::wstring& step) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    win::UniqueHandle read;
    win::UniqueHandle write;
    // Both ends are created inheritable and the read end is taken back next, so the child gets
    // just the write end. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    EXPECT_TRUE(::CreatePipe(read.receive(), write.receive(), &inheritable, 0));
    ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write.get();
    startup.hStdError = write.get();
    std::wstring commandLine = BuildCommandLine(TestChildPath(), {step});
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(::CreateProcessW(TestChildPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &started));
    win::UniqueHandle process(started.hProcess);
    win::UniqueHandle thread(started.hThread);
    // This process's copy of the write end has to close before the reading starts, or ReadFile
    // would wait forever for the end of the pipe.
    write.reset();
    std::string output;
    char buffer[256];
    DWORD count = 0;
    while (::ReadFile(read.get(), buffer, sizeof(buffer), &count, nullptr) && count > 0) output.append(buffer, count);
    ::WaitForSingleObject(process.get(), INFINITE);
    return output;
}

TEST(RunChildProcess, AnInheritableHandleOffTheAllowListIsNotUsableInTheChild) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    // Manual reset and set from the start, so the event stays signalled for each of the children
    // that probe it.
    win::UniqueHandle signalled(::CreateEventW(&inheritable, TRUE, TRUE, nullptr));
    ASSERT_TRUE(signalled);
    // An inherited handle keeps its number in the child, so the number alone tells the child what
    // to probe: 420 gives the step "probe-handle:420" and, when inherited, the answer "handle 420
    // usable".
    const std::string value = std::to_string(reinterpret_cast<ULONG_PTR>(signalled.get()));
    const std::wstring step = L"probe-handle:" + std::to_wstring(reinterpret_cast<ULONG_PTR>(signalled.get()));

    ASSERT_EQ(RunInheritingEverything(step), "handle " + value + " usable\n") << "the probe cannot see inheritance";
    std::string response;
    for (const std::optional<std::string_view> request : {std::optional<std::string_view>(), std::optional<std::string_view>("{}")}) {
        response.clear();
        EXPECT_EQ(RunChildProcess(TestChildPath(), {step}, SystemRoot(), DiscardingSink(), request, &response,
                                  kChildTimeoutMs),
                  0u);
        EXPECT_EQ(response, "handle " + value + " unusable\n");
    }
}

}  // namespace
}  // namespace kavoru

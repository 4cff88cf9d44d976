#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/log_sink.h"
#include "core/window_messages.h"
#include "support/failing_posts.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// A message-only window on the test thread stands in for the installer window.
struct MessageWindow {
    MessageWindow() : handle(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() {
        if (handle != nullptr) ::DestroyWindow(handle);
    }
    // The next posted log line, taken over as the window would.
    std::unique_ptr<std::wstring> TakeLogLine() {
        MSG message{};
        if (!::PeekMessageW(&message, handle, WM_APP_LOG_LINE, WM_APP_LOG_LINE, PM_REMOVE)) return nullptr;
        EXPECT_EQ(message.wParam, 0u);
        return std::unique_ptr<std::wstring>(reinterpret_cast<std::wstring*>(message.lParam));
    }
    HWND handle;
};

TEST(LogSinks, PostLogLineSendsEachLineAsUtf16) {
    MessageWindow window;
    ASSERT_NE(window.handle, nullptr);
    const LogSink sink = PostLogLine(window.handle);
    sink("STAGING=C:\\\xE4\xB8\xB4\xE6\x97\xB6\n");
    sink("bad \xFF byte\n");
    const auto first = window.TakeLogLine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, L"STAGING=C:\\临时\n");
    const auto second = window.TakeLogLine();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, L"bad \xFFFD byte\n") << "invalid input is replaced, not dropped";
}

TEST(LogSinks, WithTheWindowGoneLinesAreDroppedAndTheProducerCarriesOn) {
    HWND gone = nullptr;
    {
        MessageWindow window;
        gone = window.handle;
    }
    const LogSink sink = PostLogLine(gone);
    for (int i = 0; i < 1000; ++i) EXPECT_NO_THROW(sink("line\n"));
}

TEST(LogSinks, TranscriptWriteFailureIsRecordedAndTheLineStillTravels) {
    const std::wstring path = std::filesystem::temp_directory_path().wstring() + L"\\kavoru-transcript-" +
                              std::to_wstring(::GetCurrentProcessId()) + L".log";
    std::vector<std::string> forwarded;
    const LogSink next = [&](const std::string& line) { forwarded.push_back(line); };

    bool failed = false;
    {
        win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.valid());
        const LogSink sink = TranscriptSink(file.get(), failed, next);
        sink("first\n");
        EXPECT_FALSE(failed);
    }
    {
        // A handle without write access: every write fails.
        win::UniqueHandle readOnly(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        const LogSink sink = TranscriptSink(readOnly.get(), failed, next);
        sink("second\n");
        EXPECT_TRUE(failed);
    }
    EXPECT_EQ(forwarded, (std::vector<std::string>{"first\n", "second\n"}));
    ::DeleteFileW(path.c_str());
}

TEST(LogSinks, LinesTheQueueRefusesAreCountedOnceForEveryCopyOfTheSink) {
    MessageWindow window;
    UnshownLineCount unshown;
    const LogSink sink = PostLogLine(window.handle, unshown);
    const LogSink copy = sink;  // TranscriptSink keeps a copy of the sink it passes lines on to
    {
        test::FailingPosts full(3);
        sink("one\n");
        copy("two\n");
        sink("three\n");
        copy("four\n");
    }
    EXPECT_EQ(unshown.Value(), 3u);
    const auto shown = window.TakeLogLine();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, L"four\n");
    EXPECT_EQ(window.TakeLogLine(), nullptr);
}

// A payload that tells whether it was destroyed.
struct TrackedPayload {
    explicit TrackedPayload(bool& destroyed) : destroyed(destroyed) {}
    ~TrackedPayload() { destroyed = true; }
    bool& destroyed;
};

TEST(WindowPosting, AFinalMessageIsTriedUntilTheWindowTakesItAndIsFreedByThePosterOnlyWhenTheWindowIsGone) {
    struct Case {
        const char* name;
        int refusals;
        bool windowGone;
        bool delivered;
    };
    for (const Case& test : {Case{"taken at once", 0, false, true},
                             Case{"taken once the queue has room again", 25, false, true},
                             Case{"the window is gone", 0, true, false},
                             Case{"refused, and the window is gone", 1000000, true, false}}) {
        MessageWindow window;
        const HWND target = window.handle;
        if (test.windowGone) {
            ::DestroyWindow(window.handle);
            window.handle = nullptr;
        }
        bool destroyed = false;
        auto payload = std::make_unique<TrackedPayload>(destroyed);
        const TrackedPayload* posted = payload.get();
        {
            kavoru::test::FailingPosts full(test.refusals);
            EXPECT_EQ(PostOwnedPayloadUntilDelivered(target, WM_APP_CONFIG_READ, 0, std::move(payload)), test.delivered)
                << test.name;
            if (!test.windowGone) {
                EXPECT_EQ(kavoru::test::FailingPosts::Refused(), test.refusals) << test.name;
            }
        }
        if (!test.delivered) {
            EXPECT_TRUE(destroyed) << test.name << ": the poster frees what the window never got";
            continue;
        }
        EXPECT_FALSE(destroyed) << test.name << ": the window owns it now";
        MSG message{};
        ASSERT_TRUE(::PeekMessageW(&message, target, WM_APP_CONFIG_READ, WM_APP_CONFIG_READ, PM_REMOVE)) << test.name;
        EXPECT_EQ(reinterpret_cast<const TrackedPayload*>(message.lParam), posted);
        AdoptPayload<TrackedPayload>(message.lParam).reset();
        EXPECT_TRUE(destroyed);
    }
}

}  // namespace
}  // namespace kavoru

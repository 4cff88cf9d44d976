#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/log_sink.h"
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

}  // namespace
}  // namespace kavoru

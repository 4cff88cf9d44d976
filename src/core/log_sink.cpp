#include "core/log_sink.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/decimal_text.h"
#include "core/text_conversion.h"
#include "core/window_posting.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

struct PrintedLinesCopy {
    std::mutex writing;  // script lines come from a reader thread
    win::UniqueHandle file;
};

PrintedLinesCopy& LinesCopy() {
    static PrintedLinesCopy copy;
    return copy;
}

void WriteToStandardHandle(DWORD which, const std::string& text) {
    WritePrintedLinesCopy(text);
    HANDLE handle = ::GetStdHandle(which);
    if (!win::UniqueHandle::IsValid(handle)) return;
    DWORD written = 0;
    // The result is deliberately ignored: a closed reader must not turn a report into a failure.
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void LogSink::operator()(const std::string& line) const {
    if (!target_) throw std::runtime_error("bad function call");
    target_(line);
}

LogSink StandardOutputSink() {
    return [](const std::string& line) { WriteToStandardHandle(STD_OUTPUT_HANDLE, line); };
}

LogSink DiscardingSink() {
    return [](const std::string&) {};
}

LogSink PostLogLine(HWND window) {
    return [window](const std::string& line) {
        PostOwnedPayload(window, WM_APP_LOG_LINE, 0, std::make_unique<std::wstring>(Utf8ToWide(line)));
    };
}

LogSink PostLogLine(HWND window, UnshownLineCount unshown) {
    return [window, unshown](const std::string& line) {
        if (!PostOwnedPayload(window, WM_APP_LOG_LINE, 0, std::make_unique<std::wstring>(Utf8ToWide(line)))) {
            unshown.Add();
        }
    };
}

LogSink PostLogLineUntilDelivered(HWND window) {
    return [window](const std::string& line) {
        PostOwnedPayloadUntilDelivered(window, WM_APP_LOG_LINE, 0, std::make_unique<std::wstring>(Utf8ToWide(line)));
    };
}

std::string UnshownLinesNotice(std::size_t count, std::string_view fate) {
    return "WARNING: " + DecimalText(count) + (count == 1 ? " log line" : " log lines") +
           " could not be shown in this window; " + std::string(fate) + "\n";
}

LogSink TranscriptSink(HANDLE transcript, bool& writeFailed, LogSink next) {
    return [transcript, &writeFailed, next = std::move(next)](const std::string& line) {
        DWORD written = 0;
        if (!::WriteFile(transcript, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written != line.size()) {
            writeFailed = true;
        }
        next(line);
    };
}

void WriteStandardError(const std::string& text) { WriteToStandardHandle(STD_ERROR_HANDLE, text); }

void CopyPrintedLinesTo(HANDLE file) {
    const std::lock_guard<std::mutex> lock(LinesCopy().writing);
    LinesCopy().file.reset(file);
}

void WritePrintedLinesCopy(const std::string& text) {
    PrintedLinesCopy& copy = LinesCopy();
    const std::lock_guard<std::mutex> lock(copy.writing);
    if (!copy.file) return;
    DWORD written = 0;
    // As for standard output: a full disk must not turn the run's report into a failure.
    ::WriteFile(copy.file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

HANDLE PrintedLinesCopyFile() {
    const std::lock_guard<std::mutex> lock(LinesCopy().writing);
    return LinesCopy().file.get();
}

bool HasPrintedLinesCopy() {
    const std::lock_guard<std::mutex> lock(LinesCopy().writing);
    return static_cast<bool>(LinesCopy().file);
}

}  // namespace kavoru

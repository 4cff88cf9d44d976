#include "app/log_sink.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "app/text_conversion.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

void WriteToStandardHandle(DWORD which, const std::string& text) {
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
        auto text = std::make_unique<std::wstring>(Utf8ToWide(line));
        if (::PostMessageW(window, WM_APP_LOG_LINE, 0, reinterpret_cast<LPARAM>(text.get()))) text.release();
    };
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

}  // namespace kavoru

#pragma once
// A LogSink receives one complete UTF-8 line (trailing "\n" included) per call.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/window_messages.h"

namespace kavoru {

// A copyable callable like std::function, except that invoking an empty one fails with the text
// "bad function call" on every standard library (MinGW's own text differs).
class LogSink {
public:
    LogSink() = default;
    template <typename Target,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Target>, LogSink> &&
                                          std::is_invocable_v<Target&, const std::string&>>>
    LogSink(Target target) : target_(std::move(target)) {}

    void operator()(const std::string& line) const;
    explicit operator bool() const { return static_cast<bool>(target_); }

private:
    std::function<void(const std::string&)> target_;
};

// Writes each line to standard output with one write call; silently does nothing when the
// process has no standard output (a GUI program started without redirection).
LogSink StandardOutputSink();

// For child runs whose lines nobody shows.
LogSink DiscardingSink();


// Converts each line to UTF-16 (invalid input replaced, never dropped) and posts it to `window`.
// A line whose post fails (the window is gone) is freed at once; the producer carries on.
LogSink PostLogLine(HWND window);

// How many lines a sink could not hand to the window. Every copy of the sink counts into the
// same number, which the worker that made it reads at its end.
class UnshownLineCount {
public:
    UnshownLineCount() : count_(std::make_shared<std::size_t>(0)) {}
    void Add() const { ++*count_; }
    std::size_t Value() const { return *count_; }

private:
    std::shared_ptr<std::size_t> count_;
};

// PostLogLine for output that may outrun the window (an install script's): a line the window's
// queue does not take is dropped and counted, so the producer is never held up.
LogSink PostLogLine(HWND window, UnshownLineCount unshown);

// For the installer's own few lines (extraction, failures, evidence): tries again until the
// window takes the line or is gone (PostUntilDelivered). Workers only; never the window's thread.
LogSink PostLogLineUntilDelivered(HWND window);

// "WARNING: <count> log line(s) could not be shown in this window; " + fate + "\n".
std::string UnshownLinesNotice(std::size_t count, std::string_view fate);

// Writes each line to the transcript with one call, then passes it on to `next` whatever
// happened. A failed or short write sets `writeFailed`, which belongs to the worker that owns
// both the transcript and the flag.
LogSink TranscriptSink(HANDLE transcript, bool& writeFailed, LogSink next);

// Writes text to standard error in one call, if there is one. Used for the final failure line.
void WriteStandardError(const std::string& text);

// From here on, everything StandardOutputSink and WriteStandardError write also goes to `file`
// (the unattended run's --log), one write call per line as it comes, so that what a killed run
// printed is in the file. The process owns the handle until its end.
void CopyPrintedLinesTo(HANDLE file);
// Writes text to that file only; nothing when there is none.
void WritePrintedLinesCopy(const std::string& text);
bool HasPrintedLinesCopy();
// The file of CopyPrintedLinesTo, null when there is none; it stays this process's.
HANDLE PrintedLinesCopyFile();

}  // namespace kavoru

#pragma once
// Starts a helper program hidden, with its standard output and standard error joined on one pipe,
// and waits for it. The child inherits exactly two handles: that pipe's write end and its
// standard input, which is either the NUL device or a private pipe carrying the configuration
// request (secrets never travel on a command line or through a file).
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log_sink.h"

namespace kavoru {

inline constexpr std::size_t kMaxConfigurationRequestBytes = 16384;
// Four times the largest request, so the one write of a request never waits for the child.
inline constexpr DWORD kConfigurationInputPipeBytes = 65536;
inline constexpr DWORD kOutputReadBytes = 8192;
inline constexpr std::size_t kMaxGatewayResponseBytes = 262144;
// A streamed piece without a line feed is handed on once more than this many bytes are pending.
inline constexpr std::size_t kMaxPendingLineBytes = 32768;
inline constexpr DWORD kCapturePollIntervalMs = 25;
inline constexpr DWORD kTerminatedChildWaitMs = 5000;
// The time-out every caller of capture mode uses.
inline constexpr DWORD kChildTimeoutMs = 30000;

// Quotes one command-line argument so that CommandLineToArgvW gives it back unchanged. Every
// argument is quoted, even one without blanks.
std::wstring QuoteArgument(std::wstring_view text);

// The quoted executable followed by each quoted argument after a single blank.
std::wstring BuildCommandLine(std::wstring_view executable, const std::vector<std::wstring>& arguments);

// Compares two paths treating "/" and "\" as the same separator and a run of separators as one;
// everything else must match exactly, case included.
bool IsSamePath(std::wstring_view left, std::wstring_view right);

// The Windows folder (WindowsFolder, never %SystemRoot%) joined with the relative path of Windows
// PowerShell; the forward slashes of the relative part stay as they are.
std::wstring SystemPowerShellPath(const std::wstring& windowsFolder);

// The system PowerShell is started by the path as given; any other program must be a
// drive-absolute path and is started by its extended-length form.
std::wstring ChooseApplicationName(const std::wstring& executable, const std::wstring& windowsFolder);

// Cuts streamed output into lines for a LogSink. Bytes pass through unchanged: a carriage return
// before a line feed stays in the line.
class OutputLineSplitter {
public:
    explicit OutputLineSplitter(LogSink sink) : sink_(std::move(sink)) {}
    void Append(std::string_view bytes);
    // Hands on what is still pending, as a last piece without a line feed.
    void Finish();

private:
    LogSink sink_;
    std::string pending_;
};

// Runs the child to its end and returns its exit code, which the runner gives no meaning.
// Streaming mode (response == nullptr): every output line goes to `sink`, without time-out.
// Capture mode: output is appended to *response (at most kMaxGatewayResponseBytes), and a child
// still running after `timeoutMs` is terminated, also one that closed its output before. Any
// failure, a throwing sink included, terminates the child before it travels on. `request`, when given, is the child's standard
// input (at most kMaxConfigurationRequestBytes). `privateFolder`, the caller's protected staging
// folder, holds what PowerShell keeps between runs (ChildEnvironmentEntries); the installer always
// names it, only tests of the runner itself start children without one.
DWORD RunChildProcess(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      const std::wstring& workingDirectory,
                      const LogSink& sink,
                      std::optional<std::string_view> request,
                      std::string* response,
                      DWORD timeoutMs,
                      const std::wstring& privateFolder = std::wstring());

}  // namespace kavoru

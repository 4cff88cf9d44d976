#include "transaction/worker_report.h"

#include <string_view>
#include <utility>

namespace kavoru {

namespace {

constexpr std::string_view kErrorPrefix = "ERROR: ";

}  // namespace

// Standard output, and the last "ERROR: " line kept: a deployment tool often keeps only standard
// error, whose one line must then say why the run failed. The worker runs on the caller's thread
// and reads its children there too, so no line arrives from another thread.
LogSink ConsoleReport::LinesToStandardOutput() {
    return [this, out = StandardOutputSink()](const std::string& line) {
        out(line);
        if (!std::string_view(line).starts_with(kErrorPrefix)) return;
        std::string cause = line.substr(kErrorPrefix.size());
        while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
        lastError_ = std::move(cause);
    };
}

LogSink ConsoleReport::OwnLines() { return LinesToStandardOutput(); }

// Standard output is written synchronously, so nothing is ever dropped here.
LogSink ConsoleReport::ChildLines(UnshownLineCount) { return LinesToStandardOutput(); }

void ConsoleReport::OperationDone(DWORD resultCode) {
    ending_ = Ending::Done;
    resultCode_ = resultCode;
}

void ConsoleReport::ConfigRejected(std::wstring reason) {
    ending_ = Ending::Rejected;
    reason_ = std::move(reason);
}

void ConsoleReport::ConfigRead(std::unique_ptr<JsonValue> configuration) {
    ending_ = Ending::Read;
    configuration_ = std::move(configuration);
}

void ConsoleReport::ConfigReadFailed(std::wstring reason) {
    ending_ = Ending::ReadFailed;
    reason_ = std::move(reason);
}

}  // namespace kavoru

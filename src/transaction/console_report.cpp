/*
 * Sends a run's log lines to standard output and keeps its ending in members: each ending call
 * sets ending_ plus the one value belonging to it, so a second ending would replace ending_ but
 * leave the first one's value in place.
 */
#include "transaction/worker_report.h"

namespace kavoru {

LogSink ConsoleReport::OwnLines() { return StandardOutputSink(); }

// Standard output is written synchronously, so nothing is ever dropped here.
LogSink ConsoleReport::ChildLines(UnshownLineCount) { return StandardOutputSink(); }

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

#include "core/window_messages.h"
#include "transaction/worker_report.h"

namespace kavoru {

LogSink WindowReport::OwnLines() { return PostLogLineUntilDelivered(window_); }

LogSink WindowReport::ChildLines(UnshownLineCount unshown) { return PostLogLine(window_, std::move(unshown)); }

// The phase only changes the status text; a phase the full queue refused is overtaken by the next.
void WindowReport::Phase(WorkerPhase phase) {
    WPARAM code = 0;
    switch (phase) {
        case WorkerPhase::Extracting: code = 0; break;
        case WorkerPhase::ScriptRunning: code = 1; break;
        case WorkerPhase::Validating: code = 2; break;
    }
    ::PostMessageW(window_, WM_APP_PHASE, code, 0);
}

void WindowReport::OperationDone(DWORD resultCode) { PostUntilDelivered(window_, WM_APP_OPERATION_DONE, resultCode, 0); }

void WindowReport::ConfigRejected(std::wstring reason) {
    PostOwnedPayloadUntilDelivered(window_, WM_APP_CONFIG_REJECTED, 0, std::make_unique<std::wstring>(std::move(reason)));
}

void WindowReport::ConfigRead(std::unique_ptr<JsonValue> configuration) {
    PostOwnedPayloadUntilDelivered(window_, WM_APP_CONFIG_READ, 0, std::move(configuration));
}

void WindowReport::ConfigReadFailed(std::wstring reason) {
    PostOwnedPayloadUntilDelivered(window_, WM_APP_CONFIG_READ_FAILED, 0,
                                   std::make_unique<std::wstring>(std::move(reason)));
}

}  // namespace kavoru

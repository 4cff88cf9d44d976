#pragma once
// How the background workers (the configuration inspection and the install worker) tell what they
// do: to the window through posted messages, or to the console of an unattended run. The workers
// only ever talk to this interface, so both modes run the same code.
#include <windows.h>

#include <memory>
#include <string>

#include "config/json_value.h"
#include "core/log_sink.h"

namespace kavoru {

enum class WorkerPhase { Extracting, ScriptRunning, Validating };

class WorkerReport {
public:
    virtual ~WorkerReport() = default;

    // The installer's own lines (extraction, failures, evidence): every one must arrive.
    virtual LogSink OwnLines() = 0;
    // A child's output, which may outrun the reader: a line that cannot be handed on is dropped
    // and counted in `unshown`, so that the child is never held up.
    virtual LogSink ChildLines(UnshownLineCount unshown) = 0;
    virtual void Phase(WorkerPhase phase) = 0;

    // Exactly one of these ends every run; it is the run's last act.
    virtual void OperationDone(DWORD resultCode) = 0;
    virtual void ConfigRejected(std::wstring reason) = 0;
    virtual void ConfigRead(std::unique_ptr<JsonValue> configuration) = 0;
    virtual void ConfigReadFailed(std::wstring reason) = 0;
};

// Posts to the installer window (window_messages.h). The endings are tried until the window
// takes them or is gone: it stays busy, and refuses to close, until it hears the end of a run.
class WindowReport final : public WorkerReport {
public:
    explicit WindowReport(HWND window) : window_(window) {}
    HWND window() const { return window_; }

    LogSink OwnLines() override;
    LogSink ChildLines(UnshownLineCount unshown) override;
    void Phase(WorkerPhase phase) override;
    void OperationDone(DWORD resultCode) override;
    void ConfigRejected(std::wstring reason) override;
    void ConfigRead(std::unique_ptr<JsonValue> configuration) override;
    void ConfigReadFailed(std::wstring reason) override;

private:
    HWND window_;
};

// Writes every line to standard output, in order, and keeps the ending, which the caller reads
// once the worker, run on the caller's own thread, has returned.
class ConsoleReport final : public WorkerReport {
public:
    enum class Ending { None, Done, Rejected, Read, ReadFailed };

    LogSink OwnLines() override;
    LogSink ChildLines(UnshownLineCount unshown) override;
    void Phase(WorkerPhase) override {}
    void OperationDone(DWORD resultCode) override;
    void ConfigRejected(std::wstring reason) override;
    void ConfigRead(std::unique_ptr<JsonValue> configuration) override;
    void ConfigReadFailed(std::wstring reason) override;

    Ending ending() const { return ending_; }
    DWORD resultCode() const { return resultCode_; }
    const std::wstring& reason() const { return reason_; }
    // The text after "ERROR: " of the last such line the run printed (its own or a child's),
    // empty when there was none: the cause of a failed run.
    const std::string& lastError() const { return lastError_; }
    std::unique_ptr<JsonValue> TakeConfiguration() { return std::move(configuration_); }

private:
    LogSink LinesToStandardOutput();

    Ending ending_ = Ending::None;
    DWORD resultCode_ = 1;
    std::wstring reason_;
    std::string lastError_;
    std::unique_ptr<JsonValue> configuration_;
};

}  // namespace kavoru

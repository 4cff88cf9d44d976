#include "transaction/config_inspection.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "config/config_snapshot.h"
#include "core/detached_thread.h"
#include "core/environment.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "package/payload_extraction.h"
#include "transaction/gateway_exchange.h"
#include "transaction/install_script.h"

namespace kavoru {
namespace {

// What the user reads when the installer itself found the fault; the log line has the detail.
constexpr wchar_t kInspectionFailedText[] = L"无法读取网关配置，请重试检测。";

// The sinks of one run: the installer's own lines must reach the window; the verification
// script's output may outrun it, and what the window's queue refuses is counted.
struct InspectionLog {
    explicit InspectionLog(WorkerReport& report)
        : own(report.OwnLines()), script(report.ChildLines(unshownScriptLines)) {}

    UnshownLineCount unshownScriptLines;
    LogSink own;
    LogSink script;
};

// How a run that got an answer ends: the parsed configuration, or the gateway program's refusal.
struct InspectionAnswer {
    std::unique_ptr<JsonValue> configuration;
    std::wstring refusal;
};

// Stage A: only until one extraction has succeeded; later attempts reuse its directory.
void EnsureInspectionStaging(const LogSink& log) {
    std::optional<StagingDirectory>& staging = InspectionStaging();
    if (staging) return;
    const std::wstring temp = ReadEnvironmentVariable(L"TEMP");
    staging = ExtractEmbeddedPackage(temp, log);
}

// Stage B.
InspectionAnswer VerifyAndReadConfiguration(const LogSink& scriptLog) {
    const StagingDirectory& held = *InspectionStaging();
    const std::wstring staging = held.path;
    // Both programs are started by their paths in the folder: each start must find the held folder
    // there, also after the verification's run, which another user's program may outlast.
    CheckStagingAtItsPath(held);
    if (RunInstallScript(staging, L"Verify", L"", L"", scriptLog, std::nullopt) != 0) {
        Fail("安装文件校验失败，请重新获取完整安装包。");
    }
    CheckStagingAtItsPath(held);
    GatewayProgramAnswer answer = ExchangeWithGatewayProgram(staging, L"--installer-config-read", std::nullopt);
    JsonValue& response = answer.response;
    if (answer.exitCode != 0 || !ResponseSucceeded(response)) return {nullptr, ResponseErrorText(response)};
    ConfigSnapshot check;
    BuildSnapshot(check, JsonValue(response));
    if (!PresetAvailable(check)) Fail("安装包缺少已确认的预置参数，请重新获取完整安装包。");
    return {std::make_unique<JsonValue>(std::move(response)), {}};
}

// No transcript keeps the verification's output, so lines the window never got are gone.
void ReportUnshownScriptLines(const InspectionLog& log) {
    if (log.unshownScriptLines.Value() == 0) return;
    log.own(UnshownLinesNotice(log.unshownScriptLines.Value(), "they are lost."));
}

void ReportAnswer(WorkerReport& report, InspectionAnswer answer) {
    if (answer.configuration) {
        report.ConfigRead(std::move(answer.configuration));
    } else {
        report.ConfigReadFailed(std::move(answer.refusal));
    }
}

// The ending goes out even when the log lines before it cannot be made.
void ReportInspectionFailure(WorkerReport& report, const InspectionLog* log, const char* detail) {
    try {
        if (log != nullptr) {
            log->own(std::string("Configuration inspection failed: ") + detail + "\n");
            ReportUnshownScriptLines(*log);
        }
    } catch (...) {
        // The lines are only detail; the message below is what ends the run.
    }
    try {
        report.ConfigReadFailed(kInspectionFailedText);
    } catch (...) {
        // Out of memory: nothing is left to tell the window with.
    }
}

}  // namespace

std::optional<StagingDirectory>& InspectionStaging() {
    static std::optional<StagingDirectory> staging;
    return staging;
}

void ConfigInspectionWorker(WorkerReport& report) {
    try {
        const InspectionLog log(report);
        InspectionAnswer answer;
        try {
            EnsureInspectionStaging(log.own);
            answer = VerifyAndReadConfiguration(log.script);
            ReportUnshownScriptLines(log);
        } catch (const std::exception& failure) {
            ReportInspectionFailure(report, &log, failure.what());
            return;
        }
        ReportAnswer(report, std::move(answer));
    } catch (...) {
        // Nothing may leave a thread entry, and the window must still hear the end of the run.
        ReportInspectionFailure(report, nullptr, nullptr);
    }
}

void LaunchConfigInspectionThread(HWND window) {
    StartDetachedThread([window] {
        WindowReport report(window);
        ConfigInspectionWorker(report);
    });
}

}  // namespace kavoru

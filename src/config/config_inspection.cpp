#include "config/config_inspection.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/environment.h"
#include "app/failure.h"
#include "app/log_sink.h"
#include "app/window_messages.h"
#include "config/config_snapshot.h"
#include "package/payload_extraction.h"
#include "transaction/gateway_exchange.h"
#include "transaction/install_script.h"

namespace kavoru {
namespace {

// What the user reads when the installer itself found the fault; the log line has the detail.
constexpr wchar_t kInspectionFailedText[] = L"无法读取网关配置，请重试检测。";

void PostReadFailed(HWND window, std::wstring reason) {
    PostOwnedPayload(window, WM_APP_CONFIG_READ_FAILED, 0, std::make_unique<std::wstring>(std::move(reason)));
}

// Stage A: only until one extraction has succeeded; later attempts reuse its directory.
void EnsureInspectionStaging(const LogSink& log) {
    std::optional<StagingDirectory>& staging = InspectionStaging();
    if (staging) return;
    const std::wstring temp = ReadEnvironmentVariable(L"TEMP");
    staging = ExtractEmbeddedPackage(temp, log);
}

// Stage B. Ends with the one final message unless it throws.
void VerifyAndReadConfiguration(HWND window, const LogSink& log) {
    const std::wstring staging = InspectionStaging()->path;
    if (RunInstallScript(staging, L"Verify", L"", L"", log, std::nullopt) != 0) {
        Fail("安装文件校验失败，请重新获取完整安装包。");
    }
    GatewayProgramAnswer answer = ExchangeWithGatewayProgram(staging, L"--installer-config-read", std::nullopt);
    JsonValue& response = answer.response;
    if (answer.exitCode != 0 || !ResponseSucceeded(response)) {
        PostReadFailed(window, ResponseErrorText(response));
        return;
    }
    ConfigSnapshot check;
    BuildSnapshot(check, JsonValue(response));
    if (!PresetAvailable(check)) Fail("安装包缺少已确认的预置参数，请重新获取完整安装包。");
    PostOwnedPayload(window, WM_APP_CONFIG_READ, 0, std::make_unique<JsonValue>(std::move(response)));
}

// The window stays busy until it hears the run's end, so the failure message is posted even when
// the log line before it cannot be made.
void ReportInspectionFailure(HWND window, const LogSink* log, const char* detail) {
    try {
        if (log != nullptr) (*log)(std::string("Configuration inspection failed: ") + detail + "\n");
    } catch (...) {
        // The line is only detail; the message below is what ends the run.
    }
    try {
        PostReadFailed(window, kInspectionFailedText);
    } catch (...) {
        // Out of memory: nothing is left to tell the window with.
    }
}

}  // namespace

std::optional<StagingDirectory>& InspectionStaging() {
    static std::optional<StagingDirectory> staging;
    return staging;
}

void ConfigInspectionWorker(HWND window) {
    try {
        const LogSink log = PostLogLine(window);
        try {
            EnsureInspectionStaging(log);
            VerifyAndReadConfiguration(window, log);
        } catch (const std::exception& failure) {
            ReportInspectionFailure(window, &log, failure.what());
        }
    } catch (...) {
        // Nothing may leave a thread entry, and the window must still hear the end of the run.
        ReportInspectionFailure(window, nullptr, nullptr);
    }
}

void LaunchConfigInspectionThread(HWND window) { std::thread(ConfigInspectionWorker, window).detach(); }

}  // namespace kavoru

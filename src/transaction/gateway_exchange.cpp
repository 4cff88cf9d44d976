#include "transaction/gateway_exchange.h"

#include "config/json_reader.h"
#include "core/failure.h"
#include "core/windows_folder.h"
#include "transaction/child_process.h"

namespace kavoru {

GatewayProgramAnswer ExchangeWithGatewayProgram(const std::wstring& stagingDirectory, const wchar_t* command,
                                         std::optional<std::string_view> request) {
    std::string output;
    GatewayProgramAnswer answer;
    answer.exitCode = RunChildProcess(stagingDirectory + L"\\content\\payload\\kavoru-gateway.exe", {command},
                                      WindowsFolder(), DiscardingSink(), request, &output,
                                      kChildTimeoutMs, stagingDirectory);
    if (output.size() > kMaxGatewayResponseBytes) Fail("Gateway response exceeds its size limit");
    answer.response = ParseGatewayResponse(output);
    return answer;
}

}  // namespace kavoru

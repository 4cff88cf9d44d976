#pragma once
// One exchange with the gateway program of an extracted package: the inspection reads the
// configuration through it, the install worker has a change request validated.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/json_value.h"

namespace kavoru {

struct GatewayProgramAnswer {
    DWORD exitCode = 1;
    JsonValue response;
};

// Runs <staging>\content\payload\kavoru-gateway.exe with the one argument `command` in the
// Windows folder, `request` (if any) on its standard input, in capture mode with the child
// time-out, and parses what it printed. The answer is parsed whatever the exit code: output that
// is not a response is our failure, not the program's refusal.
GatewayProgramAnswer ExchangeWithGatewayProgram(const std::wstring& stagingDirectory, const wchar_t* command,
                                         std::optional<std::string_view> request);

}  // namespace kavoru

#pragma once
// Hands the configuration request to the installed gateway program's apply mode.
#include <windows.h>

#include <string>

namespace standin {

// How long the gateway program may take to apply a configuration.
constexpr DWORD kGatewayApplyTimeoutMs = 60000;

struct GatewayAnswer {
    DWORD exitCode = 1;
    std::string output;  // standard output and standard error together
    bool timedOut = false;  // ended by us after kGatewayApplyTimeoutMs
};

// Runs `program` --installer-config-apply in `workingFolder` with `request` as its whole standard
// input and collects what it prints. The request is never put on a command line or in a file.
GatewayAnswer RunGatewayApply(const std::wstring& program, const std::wstring& workingFolder, const std::string& request);

}  // namespace standin

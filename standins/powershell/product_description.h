#pragma once
// bootstrap/product.json: the names and values the script registers and uses.
#include <map>
#include <string>
#include <string_view>

#include "config/json_value.h"

namespace standin {

struct ProductDescription {
    std::string productName;
    // The name each role registers ("DisplayName"), by role ("gateway", "server", "access").
    std::map<std::string, std::string> displayNames;
    std::string publisher;
    std::string version;
    std::string uninstallKey;
    std::string serviceName;
    std::string gatewayProgram;
    std::string dataDirectory;  // below %ProgramData%
};

// Reads product.json in `bootstrap`. Missing: ScriptFailure(kExitPayloadVerification,
// "Product description not found: <path>"); not JSON or a member missing:
// ScriptFailure(failureExitCode, ...).
ProductDescription ReadProductDescription(const std::wstring& bootstrap, int failureExitCode);

// A JSON document from a file that people or PowerShell wrote: a leading UTF-8 byte-order mark
// is skipped, the rest must satisfy the installer's strict reader. Throws its failure text.
kavoru::JsonValue ParseJsonDocument(std::string_view text);

}  // namespace standin

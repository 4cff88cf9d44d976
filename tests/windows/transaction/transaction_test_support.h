#pragma once
// Pieces the transaction tests share beyond tests/windows/support: the runner's test child,
// scoped environment variables (children inherit them), and a sink that keeps its lines.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/log_sink.h"
#include "support/test_support.h"

namespace kavoru::test {

// The "product.json" of crafted staging folders: the sample product's description.
inline constexpr char kSampleProductDescription[] = R"({
  "productName": "Kavoru Gateway",
  "displayNames": {"gateway": "Kavoru Gateway", "server": "Kavoru Gateway Server", "access": "Kavoru Gateway Access"},
  "publisher": "Kavoru",
  "version": "1.4.9",
  "uninstallKey": "KavoruGateway",
  "serviceName": "KavoruGateway",
  "gatewayProgram": "kavoru-gateway.exe",
  "dataDirectory": "Kavoru\\Gateway"
}
)";

std::wstring TestChildPath();

// Sets an environment variable for the life of the object, then restores the earlier state.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::wstring name, const std::wstring& value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

// The product's uninstall registration with this InstallLocation for the life of the object;
// removed afterwards. Without a location: no registration at all.
class ScopedRegistration {
public:
    explicit ScopedRegistration(const std::optional<std::wstring>& installLocation);
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    ~ScopedRegistration();
    static void Remove();
};

struct CollectingSink {
    std::vector<std::string> lines;
    LogSink sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    std::string joined() const;
    bool contains(const std::string& line) const;
};

// Lines of a text file written with LF line ends, without them.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kavoru::test

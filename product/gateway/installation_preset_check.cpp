#include <cstddef>
#include <stdexcept>
#include <string>

#include "installation_preset.h"
#include "password_hash.h"
#include "stored_configuration.h"

namespace kavoru::gateway {
namespace {

// The install script checks the preset's texts by the same rule before it hands the preset over.
constexpr std::size_t kMaximumPresetTextBytes = 1024;

bool IsValidPresetText(const std::string& text) {
    if (text.empty() || text.size() > kMaximumPresetTextBytes) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

void CheckInstallationPreset(const JsonValue& preset) {
    if (AsInteger(Member(preset, "formatVersion")) != 1) throw std::runtime_error("Unknown preset format version");
    if (!AsFlag(Member(preset, "confirmed"))) throw std::runtime_error("Installation preset is not confirmed");
    const JsonValue& administrator = Member(preset, "administrator");
    const std::string username = AsText(Member(administrator, "username"));
    if (!IsValidPresetText(username)) throw std::runtime_error("Invalid preset administrator");
    CheckCredential(Member(administrator, "credential"));
    const JsonValue& servers = Member(preset, "servers");
    for (const char* server : {"rendezvousServer", "relayServer", "apiServer"}) {
        const std::string address = AsText(Member(servers, server));
        if (!IsValidPresetText(address)) throw std::runtime_error("Invalid preset server");
    }
}

}  // namespace kavoru::gateway

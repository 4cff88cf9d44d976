#include <stdexcept>

#include "installation_preset.h"
#include "password_hash.h"
#include "stored_configuration.h"

namespace kavoru::gateway {

void CheckInstallationPreset(const JsonValue& preset) {
    if (AsInteger(Member(preset, "formatVersion")) != 1) throw std::runtime_error("Unknown preset format version");
    if (!AsFlag(Member(preset, "confirmed"))) throw std::runtime_error("Installation preset is not confirmed");
    const JsonValue& administrator = Member(preset, "administrator");
    const std::string username = AsText(Member(administrator, "username"));
    if (username.empty() || !IsValidSettingText(username)) throw std::runtime_error("Invalid preset administrator");
    CheckCredential(Member(administrator, "credential"));
    const JsonValue& servers = Member(preset, "servers");
    for (const char* server : {"rendezvousServer", "relayServer", "apiServer"}) {
        const std::string address = AsText(Member(servers, server));
        if (address.empty() || !IsValidSettingText(address)) throw std::runtime_error("Invalid preset server");
    }
}

}  // namespace kavoru::gateway

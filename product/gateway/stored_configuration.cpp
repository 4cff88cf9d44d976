#include "stored_configuration.h"

#include <stdexcept>
#include <string>

#include "password_hash.h"

namespace kavoru::gateway {
namespace {

void CheckSetting(const JsonValue& config, const SettingRule& rule) {
    const JsonValue& value = Member(config, rule.key);
    switch (rule.kind) {
        case SettingKind::Text:
            if (!IsValidSettingText(AsText(value))) throw std::runtime_error(std::string("Invalid setting ") + rule.key);
            return;
        case SettingKind::Port:
            if (!IsValidDirectPort(AsInteger(value))) throw std::runtime_error("Invalid gateway direct port");
            return;
        case SettingKind::Flag:
            AsFlag(value);
            return;
        case SettingKind::AdapterSelection:
            for (const char* key : {"stableId", "nameHint", "macHint", "sourceIpv4"}) AsText(Member(value, key));
            return;
    }
}

}  // namespace

bool IsValidDirectPort(std::int64_t port) { return port >= 1024 && port <= 65535 && port != kManagementPort; }

bool IsValidSettingText(const std::string& text) {
    // Counted as the form counts, in UTF-16 units: one per character of well-formed UTF-8, two for
    // one beyond the Basic Multilingual Plane (four bytes).
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units <= kSettingTextLimit;
}

JsonValue DefaultStoredConfiguration(const std::string& gatewayName) {
    JsonValue selection = MakeObject();
    for (const char* key : {"stableId", "nameHint", "macHint", "sourceIpv4"}) MemberOrInsert(selection, key) = MakeString("");

    JsonValue config = MakeObject();
    MemberOrInsert(config, "gatewayName") = MakeString(IsValidSettingText(gatewayName) ? gatewayName : std::string());
    for (const char* key : {"rendezvousServer", "relayServer", "apiServer", "key", "uplinkDnsServer"}) {
        MemberOrInsert(config, key) = MakeString("");
    }
    MemberOrInsert(config, "directAccessPort") = MakeInteger(kDefaultDirectAccessPort);
    MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(true);
    MemberOrInsert(config, "uplink") = selection;
    MemberOrInsert(config, "device") = selection;
    MemberOrInsert(config, "remoteAccessEnabled") = MakeBoolean(false);
    MemberOrInsert(config, "fileAccessEnabled") = MakeBoolean(false);

    JsonValue document = MakeObject();
    MemberOrInsert(document, "formatVersion") = MakeInteger(1);
    MemberOrInsert(document, "config") = std::move(config);
    MemberOrInsert(document, "installationPresetApplied") = MakeBoolean(false);
    return document;
}

void CheckStoredConfiguration(const JsonValue& document) {
    try {
        if (AsInteger(Member(document, "formatVersion")) != 1) throw std::runtime_error("Unknown format version");
        const JsonValue& config = Member(document, "config");
        for (const SettingRule& rule : kSettings) CheckSetting(config, rule);
        AsFlag(Member(document, "installationPresetApplied"));
        const auto admin = document.members.find("admin");
        if (admin != document.members.end()) {
            if (AsText(Member(admin->second, "username")).empty()) throw std::runtime_error("Empty administrator name");
            CheckCredential(Member(admin->second, "credential"));
        }
    } catch (const std::runtime_error& failure) {
        throw std::runtime_error(std::string("Gateway configuration file is damaged: ") + failure.what());
    }
}

}  // namespace kavoru::gateway

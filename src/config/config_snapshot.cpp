#include "config/config_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "config/setting_rules.h"
#include "core/text_conversion.h"

namespace kavoru {
namespace {

constexpr std::size_t kMaximumAdapters = 256;
constexpr std::size_t kMaximumAddressesPerAdapter = 64;
constexpr std::size_t kMaximumWarnings = 32;

constexpr const char* kPresetServers[] = {"rendezvousServer", "relayServer", "apiServer"};

[[noreturn]] void Refuse(const char* message) { throw std::runtime_error(message); }

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void RequireAdapterSelection(const JsonValue& config, const char* name) {
    const JsonValue& selection = Member(config, name);
    for (const char* key : {"stableId", "nameHint", "macHint", "sourceIpv4"}) AsText(Member(selection, key));
}

void AppendAdapterChoices(std::vector<AdapterChoice>& choices, const JsonValue& adapter) {
    const std::string stableId = AsText(Member(adapter, "stableId"));
    const std::string name = AsText(Member(adapter, "name"));
    const std::string mac = AsText(Member(adapter, "mac"));
    const bool up = AsFlag(Member(adapter, "up"));
    const JsonValue& addresses = Member(adapter, "ipv4");
    if (addresses.kind != JsonKind::Array || addresses.items.size() > kMaximumAddressesPerAdapter) {
        Refuse("Invalid network adapter addresses");
    }
    const std::wstring suffix = up ? std::wstring() : std::wstring(L"（未连接）");
    const std::wstring wideName = Utf8ToWide(name);
    if (addresses.items.empty()) {
        choices.push_back({wideName + suffix, MakeAdapterSelection(stableId, name, mac, "")});
        return;
    }
    for (const JsonValue& entry : addresses.items) {
        const std::string address = AsText(Member(entry, "address"));
        choices.push_back({wideName + L" · " + Utf8ToWide(address) + suffix,
                           MakeAdapterSelection(stableId, name, mac, address)});
    }
}

}  // namespace

bool ResponseSucceeded(const JsonValue& response) {
    if (AsInteger(Member(response, "version")) != 1) return false;
    return AsFlag(Member(response, "ok"));
}

std::wstring ResponseErrorText(const JsonValue& response) {
    if (response.kind == JsonKind::Object) {
        const auto found = response.members.find("error");
        if (found != response.members.end() && found->second.kind == JsonKind::String) {
            try {
                return Utf8ToWide(found->second.text);
            } catch (...) {
                // Only an allocation could fail here; the generic message still tells the user
                // what to do.
            }
        }
    }
    return L"无法完成配置检查，请重试。";
}

void BuildSnapshot(ConfigSnapshot& snapshot, JsonValue&& response) {
    if (!ResponseSucceeded(response)) Refuse("Gateway configuration inspection failed");

    const std::string mode = AsText(Member(response, "mode"));
    if (mode != "new" && mode != "upgrade") Refuse("Invalid gateway installation mode");

    const std::string fingerprint = AsText(Member(response, "snapshotFingerprint"));
    if (fingerprint.size() != 64) Refuse("Invalid gateway configuration identity");
    for (const char c : fingerprint) {
        if (!IsHexDigit(c)) Refuse("Invalid gateway configuration identity");
    }

    AsFlag(Member(response, "hasAdmin"));
    AsText(Member(response, "adminUsername"));
    const JsonValue& config = Member(response, "config");

    const auto preset = response.members.find("installationPresetAvailable");
    if (preset != response.members.end() && AsFlag(preset->second)) {
        if (AsText(Member(response, "installationPresetAdminUsername")).empty()) {
            Refuse("Invalid installation preset administrator");
        }
        for (const char* server : kPresetServers) {
            if (AsText(Member(Member(response, "installationPresetServers"), server)).empty()) {
                Refuse("Invalid installation preset server");
            }
        }
    }

    for (const char* key : {"gatewayName", "rendezvousServer", "key", "uplinkDnsServer"}) AsText(Member(config, key));
    const std::int64_t port = AsInteger(Member(config, "directAccessPort"));
    if (!IsAllowedDirectPort(port)) Refuse("Invalid gateway direct port");
    for (const char* key : {"uplinkAutoDetect", "remoteAccessEnabled", "fileAccessEnabled"}) AsFlag(Member(config, key));
    RequireAdapterSelection(config, "uplink");
    RequireAdapterSelection(config, "device");

    snapshot.adapterChoices.clear();
    const JsonValue& adapters = Member(response, "nics");
    if (adapters.kind != JsonKind::Array || adapters.items.size() > kMaximumAdapters) {
        Refuse("Invalid gateway network adapter list");
    }
    for (const JsonValue& adapter : adapters.items) AppendAdapterChoices(snapshot.adapterChoices, adapter);

    const JsonValue& warnings = Member(response, "warnings");
    if (warnings.kind != JsonKind::Array || warnings.items.size() > kMaximumWarnings) {
        Refuse("Invalid gateway configuration warnings");
    }
    for (const JsonValue& warning : warnings.items) AsText(warning);

    snapshot.response = std::move(response);
    snapshot.advancedExpanded = false;
}

bool PresetAvailable(const ConfigSnapshot& snapshot) {
    const auto found = snapshot.response.members.find("installationPresetAvailable");
    if (found == snapshot.response.members.end()) return false;
    return AsFlag(found->second);
}

bool PresetApplies(const ConfigSnapshot& snapshot) {
    return PresetAvailable(snapshot) && AsText(Member(snapshot.response, "mode")) == "new";
}

bool NeedsAdministrator(const ConfigSnapshot& snapshot) {
    if (PresetApplies(snapshot)) return false;
    return AsText(Member(snapshot.response, "mode")) == "new" && !AsFlag(Member(snapshot.response, "hasAdmin"));
}

JsonValue MakeAdapterSelection(std::string_view stableId, std::string_view nameHint, std::string_view macHint,
                               std::string_view sourceIpv4) {
    JsonValue selection = MakeObject();
    MemberOrInsert(selection, "stableId") = MakeString(std::string(stableId));
    MemberOrInsert(selection, "nameHint") = MakeString(std::string(nameHint));
    MemberOrInsert(selection, "macHint") = MakeString(std::string(macHint));
    MemberOrInsert(selection, "sourceIpv4") = MakeString(std::string(sourceIpv4));
    return selection;
}

JsonValue EmptyAdapterSelection() { return MakeAdapterSelection("", "", "", ""); }

JsonValue ApplyPresetServers(const ConfigSnapshot& snapshot, JsonValue edited) {
    if (!PresetApplies(snapshot)) return edited;
    const JsonValue& servers = Member(snapshot.response, "installationPresetServers");
    for (const char* server : kPresetServers) MemberOrInsert(edited, server) = Member(servers, server);
    return edited;
}

}  // namespace kavoru

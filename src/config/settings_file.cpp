#include "config/settings_file.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "config/json_reader.h"
#include "config/setting_rules.h"
#include "core/text_conversion.h"

namespace kavoru {
namespace {

constexpr const char* kTextSettings[] = {"gatewayName", "rendezvousServer", "key", "uplinkDnsServer"};
constexpr const char* kFlagSettings[] = {"uplinkAutoDetect", "remoteAccessEnabled", "fileAccessEnabled"};
constexpr const char* kAdapterSettings[] = {"uplink", "device"};

// In the form's order: the texts, the port, the adapters, the switches.
constexpr const char* kKnownSettings[] = {
    "gatewayName", "rendezvousServer", "key",    "uplinkDnsServer",     "directAccessPort",
    "uplinkAutoDetect", "uplink",     "device", "remoteAccessEnabled", "fileAccessEnabled",
};

constexpr std::string_view kAddressSeparator = " · ";

// After "Settings file is not valid JSON: ".
constexpr JsonDocumentTexts kSettingsFileTexts = {
    "Missing value",
    "Truncated document",
    "Unexpected character",
    "Nesting exceeds its limit",
    "Duplicate key",
    "Expected \",\" or \"}\" after a member",
    "Expected \",\" or \"]\" after an item",
    "Unexpected data after the document",
};

// A key or value from the file, quoted for a one-line failure: a long one is cut after this many
// characters and marked with "…".
constexpr std::size_t kQuotedCharacterLimit = 80;

std::string Quoted(const std::string& text) {
    // Well-formed UTF-8 (the reader saw to it): a character starts at every byte that does not
    // continue one.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (characters++ == kQuotedCharacterLimit) return "\"" + text.substr(0, at) + "…\"";
    }
    return "\"" + text + "\"";
}

[[noreturn]] void Refuse(const std::string& key, const char* rule) {
    throw std::runtime_error("Settings file: " + Quoted(key) + " " + rule);
}

bool IsOneOf(const std::string& key, const auto& names) {
    for (const char* name : names) {
        if (key == name) return true;
    }
    return false;
}

const JsonValue* Find(const JsonValue& settings, const char* key) {
    const auto found = settings.members.find(key);
    return found == settings.members.end() ? nullptr : &found->second;
}

void CheckSetting(const std::string& key, const JsonValue& value) {
    if (IsOneOf(key, kTextSettings) || IsOneOf(key, kAdapterSettings)) {
        if (value.kind != JsonKind::String) Refuse(key, "must be a string");
        if (Utf8ToWide(value.text).size() > kSettingTextLimit) Refuse(key, "is longer than 4096 characters");
    } else if (IsOneOf(key, kFlagSettings)) {
        if (value.kind != JsonKind::Boolean) Refuse(key, "must be true or false");
    } else if (value.kind != JsonKind::Integer) {
        Refuse(key, "must be an integer");
    } else if (!IsAllowedDirectPort(value.integer)) {
        Refuse(key, "must be from 1024 to 65535 and not the local management port 20709");
    }
}

// The selection of the first choice with this adapter name and, when given, this address.
JsonValue FindAdapter(const ConfigSnapshot& snapshot, const char* key, const std::string& text) {
    const std::size_t separator = text.rfind(kAddressSeparator);
    const std::string name = separator == std::string::npos ? text : text.substr(0, separator);
    const std::string address = separator == std::string::npos ? "" : text.substr(separator + kAddressSeparator.size());
    for (const AdapterChoice& choice : snapshot.adapterChoices) {
        if (AsText(Member(choice.selection, "nameHint")) != name) continue;
        if (separator != std::string::npos && AsText(Member(choice.selection, "sourceIpv4")) != address) continue;
        return choice.selection;
    }
    Refuse(key, ("names no network adapter of this computer: " + Quoted(text)).c_str());
}

}  // namespace

JsonValue ParseSettingsFile(std::string_view bytes) {
    if (bytes.size() > kSettingsFileByteLimit) throw std::runtime_error("Settings file is larger than 16384 bytes");
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    JsonValue settings;
    try {
        settings = ParseJsonDocument(bytes, kSettingsFileTexts);
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string("Settings file is not valid JSON: ") + failure.what());
    }
    if (settings.kind != JsonKind::Object) throw std::runtime_error("Settings file must hold a JSON object");
    for (const auto& [key, value] : settings.members) {
        if (!IsOneOf(key, kKnownSettings)) Refuse(key, "is not a setting the installer applies");
    }
    for (const char* key : kKnownSettings) {
        if (const JsonValue* value = Find(settings, key)) CheckSetting(key, *value);
    }
    const JsonValue* autoDetect = Find(settings, "uplinkAutoDetect");
    const JsonValue* uplink = Find(settings, "uplink");
    // The form has one list for both: "自动选择" or an adapter.
    if (autoDetect != nullptr && uplink != nullptr && (autoDetect->boolean != 0) != uplink->text.empty()) {
        Refuse("uplink", autoDetect->boolean != 0 ? "cannot name an adapter while \"uplinkAutoDetect\" is true"
                                                  : "must name an adapter while \"uplinkAutoDetect\" is false");
    }
    return settings;
}

JsonValue ApplySettingsFile(const ConfigSnapshot& snapshot, JsonValue edited, const JsonValue& settings) {
    for (const char* key : kKnownSettings) {
        const JsonValue* value = Find(settings, key);
        if (value == nullptr) continue;
        if (IsOneOf(key, kAdapterSettings)) continue;
        MemberOrInsert(edited, key) = *value;
    }
    // As in the form: "自动选择" keeps the adapter last used, naming one turns automatic choice off.
    if (const JsonValue* uplink = Find(settings, "uplink")) {
        if (uplink->text.empty()) {
            MemberOrInsert(edited, "uplinkAutoDetect") = MakeBoolean(true);
        } else {
            MemberOrInsert(edited, "uplink") = FindAdapter(snapshot, "uplink", uplink->text);
            MemberOrInsert(edited, "uplinkAutoDetect") = MakeBoolean(false);
        }
    }
    if (const JsonValue* device = Find(settings, "device")) {
        MemberOrInsert(edited, "device") =
            device->text.empty() ? EmptyAdapterSelection() : FindAdapter(snapshot, "device", device->text);
    }
    return edited;
}

}  // namespace kavoru

#pragma once
// The settings an unattended gateway installation is given in a file: a UTF-8 JSON object whose
// keys are the patchable settings, each optional. A setting the file leaves out keeps the value
// the form would show unchanged. The file never carries a password.
//
// Adapters ("uplink", "device") are named the way the form lists them: the adapter's name as the
// inspection reports it, optionally followed by " · " and one of its IPv4 addresses; the name alone
// picks its first address. "" is "自动选择" for the uplink and "未指定" for the device.
#include <cstddef>
#include <string_view>

#include "config/config_snapshot.h"
#include "config/json_value.h"

namespace kavoru {

inline constexpr std::size_t kSettingsFileByteLimit = 16384;

// Checks what needs no inspection, in the form's order: the document, unknown keys, each value's
// type, the text lengths the form allows, the direct-access port. Throws std::runtime_error with a
// line that names the setting and the rule. A leading UTF-8 byte-order mark is skipped.
JsonValue ParseSettingsFile(std::string_view bytes);

// The configuration the form would hold with these settings typed into it: `edited` is what the
// unchanged form gives; adapters are looked up among the snapshot's choices. Throws as above for
// an adapter this computer does not have.
JsonValue ApplySettingsFile(const ConfigSnapshot& snapshot, JsonValue edited, const JsonValue& settings);

}  // namespace kavoru

#pragma once
// The installation preset that a package carries beside this program: the servers of the
// customer's deployment and the preset administrator, whose password is present only as a
// salted hash. A preset counts only when it is marked as confirmed.
//
// installation-preset.json:
//   {"formatVersion":1, "confirmed":true,
//    "administrator":{"username":"...", "credential":{...password_hash.h...}},
//    "servers":{"rendezvousServer":"...", "relayServer":"...", "apiServer":"..."}}
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/json_value.h"

namespace kavoru::gateway {

inline constexpr const wchar_t* kPresetFileName = L"installation-preset.json";

// Throws std::runtime_error naming the first fault.
void CheckInstallationPreset(const JsonValue& preset);

// A preset file that is there but cannot be used. The package is at fault, not the machine, so
// the exchange is refused: going on without it would ask for a new administrator instead.
class InvalidPresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the preset file next to this program. No file: no preset, with a note for the
// user. A file that is unreadable, malformed or unconfirmed throws InvalidPresetError
// ("Installation preset is invalid: <fault>"); it is never ignored or repaired.
std::optional<JsonValue> LoadInstallationPreset(std::vector<std::string>& notes);

}  // namespace kavoru::gateway

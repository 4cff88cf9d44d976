#pragma once
// Turns the edited configuration of the form into the request the gateway program validates and
// the install script applies: only the settings that changed, the fingerprint of the state they
// were read from, and either the preset instruction or a new administrator.
#include <cstddef>
#include <string_view>

#include "config/config_snapshot.h"
#include "config/json_value.h"

namespace kavoru {

// The most a serialized request may take, whoever builds it.
inline constexpr std::size_t kChangeRequestByteLimit = 16384;

// Name and password are UTF-8; the password must be empty unless NeedsAdministrator holds.
// The password is copied once, straight into the request's "admin" member; the caller wipes that
// string (and its own buffers) with WipeString before releasing them.
JsonValue BuildChangeRequest(const ConfigSnapshot& snapshot, const JsonValue& edited, std::string_view adminName,
                             std::string_view adminPassword);

}  // namespace kavoru

#pragma once
// The gateway's own judgement of a change request against the state it was read from, and the
// stored document that applying it produces.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/json_value.h"
#include "gateway_state.h"

namespace kavoru::gateway {

// Largest request accepted on standard input, in bytes (the installer sends at most this).
inline constexpr std::size_t kMaximumRequestBytes = 16384;

// The message for the user when the request must be refused, or nothing when it may be applied.
// Checks, in order: shape and version, the fingerprint of the state, every patched setting, the
// preset rules, the administrator rules.
std::optional<std::string> CheckChangeRequest(const GatewayState& state, const JsonValue& request);

// "管理员密码须为8至256个字符。" for a password (UTF-8) shorter than 8 or longer than 256
// characters, or nothing.
std::optional<std::string> PasswordLengthRefusal(const std::string& password);

// Turns a password into the stored credential (password_hash.h in the program; a stand-in in
// tests of these rules).
using CredentialMaker = std::function<JsonValue(std::string_view password)>;

// The new stored document for a request that CheckChangeRequest accepted.
JsonValue ApplyChangeRequest(const GatewayState& state, const JsonValue& request, const CredentialMaker& makeCredential);

}  // namespace kavoru::gateway

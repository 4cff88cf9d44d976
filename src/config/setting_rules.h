#pragma once
// The rules the form puts on the gateway's settings, shared by everything that reads them: the
// form, the check of the gateway's answer and the unattended mode's settings file.
#include <cstddef>
#include <cstdint>

namespace kavoru {

// A text setting takes at most this many characters (UTF-16 units, as the edit control counts).
inline constexpr std::size_t kSettingTextLimit = 4096;

// The local management page listens there.
inline constexpr std::int64_t kManagementPort = 20709;

// 1024 to 65535, and not the management page's port.
constexpr bool IsAllowedDirectPort(std::int64_t port) { return port >= 1024 && port <= 65535 && port != kManagementPort; }

}  // namespace kavoru

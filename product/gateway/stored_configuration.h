#pragma once
// The gateway's own configuration file and the settings it holds. The file is ours alone; the
// installer never reads it, it only sees the read response built from it.
#include <cstdint>
#include <string>

#include "config/json_value.h"
#include "config/setting_rules.h"

namespace kavoru::gateway {

enum class SettingKind { Text, Port, Flag, AdapterSelection };

struct SettingRule {
    const char* key;
    SettingKind kind;
    bool patchable;     // false: only the installation preset sets it
    const char* label;  // the name the configuration form shows, for error texts
};

inline constexpr SettingRule kSettings[] = {
    {"gatewayName", SettingKind::Text, true, "网关名称"},
    {"rendezvousServer", SettingKind::Text, true, "中心服务器"},
    {"relayServer", SettingKind::Text, false, "中继服务器"},
    {"apiServer", SettingKind::Text, false, "接口服务器"},
    {"key", SettingKind::Text, true, "服务器公钥"},
    {"uplinkDnsServer", SettingKind::Text, true, "上联 DNS"},
    {"directAccessPort", SettingKind::Port, true, "直连端口"},
    {"uplinkAutoDetect", SettingKind::Flag, true, "上联网卡自动选择"},
    {"uplink", SettingKind::AdapterSelection, true, "上联网卡"},
    {"device", SettingKind::AdapterSelection, true, "设备网卡"},
    {"remoteAccessEnabled", SettingKind::Flag, true, "允许远程桌面"},
    {"fileAccessEnabled", SettingKind::Flag, true, "允许文件访问"},
};

inline constexpr std::int64_t kDefaultDirectAccessPort = 20710;
// The local management page owns this port.
inline constexpr std::int64_t kManagementPort = 20709;

bool IsValidDirectPort(std::int64_t port);
// No control characters, and no longer than the installer's form lets a text setting be
// (kSettingTextLimit UTF-16 units), so that whatever the form or a settings file passes is kept.
bool IsValidSettingText(const std::string& text);

// A new installation's settings: empty servers, the default port, automatic uplink.
JsonValue DefaultStoredConfiguration(const std::string& gatewayName);

// Throws std::runtime_error("Gateway configuration file is damaged: " + reason) unless the
// document has every setting with its kind and range, a valid administrator if any, and the
// preset flag. Members it does not know are kept as they are.
void CheckStoredConfiguration(const JsonValue& document);

}  // namespace kavoru::gateway

#include "request_validation.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "stored_configuration.h"

namespace kavoru::gateway {
namespace {

using Refusal = std::optional<std::string>;

constexpr const char* kMalformed = "配置请求格式无效，请重新检测后再试。";
constexpr std::size_t kMaximumUsernameCharacters = 64;
constexpr std::size_t kMinimumPasswordCharacters = 8;
constexpr std::size_t kMaximumPasswordCharacters = 256;

bool IsKind(const JsonValue& node, JsonKind kind) { return node.kind == kind; }

const JsonValue* Find(const JsonValue& object, const std::string& key) {
    const auto found = object.members.find(key);
    return found == object.members.end() ? nullptr : &found->second;
}

// Code points of well-formed UTF-8 (the reader guarantees the form): every byte that does not
// continue a sequence starts one.
std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Quoted(const char* label) { return std::string("“") + label + "”"; }

bool PresetApplies(const GatewayState& state) { return state.preset.has_value() && !state.configured; }

const NetworkAdapter* FindAdapter(const GatewayState& state, const std::string& stableId) {
    for (const NetworkAdapter& adapter : state.adapters) {
        if (adapter.stableId == stableId) return &adapter;
    }
    return nullptr;
}

Refusal CheckAdapterSelection(const GatewayState& state, const SettingRule& rule, const JsonValue& value) {
    if (!IsKind(value, JsonKind::Object) || value.members.size() != 4) return Quoted(rule.label) + "的格式不正确。";
    for (const char* key : {"stableId", "nameHint", "macHint", "sourceIpv4"}) {
        const JsonValue* member = Find(value, key);
        if (member == nullptr || !IsKind(*member, JsonKind::String) || !IsValidSettingText(member->text)) {
            return Quoted(rule.label) + "的格式不正确。";
        }
    }
    const std::string& stableId = Find(value, "stableId")->text;
    const std::string& address = Find(value, "sourceIpv4")->text;
    if (stableId.empty()) {
        // "Not specified": all four members empty, nothing else.
        for (const auto& [key, member] : value.members) {
            if (!member.text.empty()) return Quoted(rule.label) + "的格式不正确。";
        }
        return std::nullopt;
    }
    const NetworkAdapter* adapter = FindAdapter(state, stableId);
    if (adapter == nullptr) return "所选" + Quoted(rule.label) + "当前不存在，请重新检测。";
    if (!address.empty() && std::find(adapter->ipv4.begin(), adapter->ipv4.end(), address) == adapter->ipv4.end()) {
        return "所选" + Quoted(rule.label) + "的IPv4地址当前不存在，请重新检测。";
    }
    return std::nullopt;
}

Refusal CheckSettingValue(const GatewayState& state, const SettingRule& rule, const JsonValue& value) {
    switch (rule.kind) {
        case SettingKind::Text:
            if (!IsKind(value, JsonKind::String)) return Quoted(rule.label) + "的类型不正确。";
            if (!IsValidSettingText(value.text)) return Quoted(rule.label) + "不能包含控制字符，且不能超过4096个字符。";
            return std::nullopt;
        case SettingKind::Port:
            if (!IsKind(value, JsonKind::Integer)) return Quoted(rule.label) + "的类型不正确。";
            if (!IsValidDirectPort(value.integer)) return "直连端口须为1024至65535，且不能使用本机管理端口20709。";
            return std::nullopt;
        case SettingKind::Flag:
            if (!IsKind(value, JsonKind::Boolean)) return Quoted(rule.label) + "的类型不正确。";
            return std::nullopt;
        case SettingKind::AdapterSelection:
            return CheckAdapterSelection(state, rule, value);
    }
    return kMalformed;
}

Refusal CheckPatch(const GatewayState& state, const JsonValue& patch) {
    if (!IsKind(patch, JsonKind::Object)) return kMalformed;
    for (const auto& [key, value] : patch.members) {
        const auto rule = std::find_if(std::begin(kSettings), std::end(kSettings),
                                       [&](const SettingRule& r) { return key == r.key; });
        if (rule == std::end(kSettings)) return "配置请求包含无法识别的设置。";
        if (!rule->patchable) return Quoted(rule->label) + "只能由安装包预置参数设置。";
        if (Refusal refusal = CheckSettingValue(state, *rule, value)) return refusal;
    }
    return std::nullopt;
}

Refusal CheckPreset(const GatewayState& state, const JsonValue& request) {
    const JsonValue* apply = Find(request, "applyInstallationPreset");
    if (apply != nullptr && !(IsKind(*apply, JsonKind::Boolean) && apply->boolean != 0)) return kMalformed;
    if (PresetApplies(state)) {
        if (apply == nullptr) return "首次安装须应用安装包预置参数。";
        if (Find(request, "admin") != nullptr) return "应用预置参数时不能另设管理员。";
        const JsonValue* server = Find(Member(request, "patch"), "rendezvousServer");
        if (server != nullptr && !Equals(*server, Member(Member(*state.preset, "servers"), "rendezvousServer"))) {
            return "预置的服务器地址不能修改。";
        }
        return std::nullopt;
    }
    if (apply == nullptr) return std::nullopt;
    if (!state.preset) return "安装包缺少已确认的预置参数，无法应用预置配置。";
    return "升级安装保留现有配置，不能重新应用预置参数。";
}

Refusal CheckAdministrator(const GatewayState& state, const JsonValue& request) {
    if (PresetApplies(state)) return std::nullopt;
    const JsonValue* admin = Find(request, "admin");
    const bool hasAdmin = Find(state.stored, "admin") != nullptr;
    const bool needsAdmin = !state.configured && !hasAdmin;
    if (admin == nullptr) {
        if (needsAdmin) return "请设置管理员账号和密码。";
        return std::nullopt;
    }
    if (hasAdmin) return "已有管理员，安装时不能更改管理员账号或密码。";
    if (!needsAdmin) return "升级安装不能在此设置管理员，请使用管理页面的恢复流程。";

    if (!IsKind(*admin, JsonKind::Object) || admin->members.size() != 2) return kMalformed;
    const JsonValue* username = Find(*admin, "username");
    const JsonValue* password = Find(*admin, "password");
    if (username == nullptr || password == nullptr || !IsKind(*username, JsonKind::String) ||
        !IsKind(*password, JsonKind::String)) {
        return kMalformed;
    }
    const std::size_t nameLength = CharacterCount(username->text);
    if (nameLength == 0 || nameLength > kMaximumUsernameCharacters || !IsValidSettingText(username->text)) {
        return "管理员账号须为1至64个字符，且不能包含控制字符。";
    }
    return PasswordLengthRefusal(password->text);
}

}  // namespace

std::optional<std::string> PasswordLengthRefusal(const std::string& password) {
    const std::size_t length = CharacterCount(password);
    if (length < kMinimumPasswordCharacters || length > kMaximumPasswordCharacters) return "管理员密码须为8至256个字符。";
    return std::nullopt;
}

std::optional<std::string> CheckChangeRequest(const GatewayState& state, const JsonValue& request) {
    if (!IsKind(request, JsonKind::Object)) return kMalformed;
    for (const auto& [key, value] : request.members) {
        if (key != "version" && key != "snapshotFingerprint" && key != "patch" && key != "admin" &&
            key != "applyInstallationPreset") {
            return "配置请求包含无法识别的内容。";
        }
    }
    const JsonValue* version = Find(request, "version");
    if (version == nullptr || !IsKind(*version, JsonKind::Integer) || version->integer != 1) {
        return "配置请求的版本不受支持，请使用匹配的安装程序。";
    }
    const JsonValue* fingerprint = Find(request, "snapshotFingerprint");
    const JsonValue* patch = Find(request, "patch");
    if (fingerprint == nullptr || !IsKind(*fingerprint, JsonKind::String) || patch == nullptr) return kMalformed;
    if (fingerprint->text != state.fingerprint) return "网关配置在检查后已发生变化，请重新检测后再试。";
    if (Refusal refusal = CheckPatch(state, *patch)) return refusal;
    if (Refusal refusal = CheckPreset(state, request)) return refusal;
    return CheckAdministrator(state, request);
}

JsonValue ApplyChangeRequest(const GatewayState& state, const JsonValue& request, const CredentialMaker& makeCredential) {
    JsonValue document = state.stored;
    JsonValue& config = MemberOrInsert(document, "config");
    for (const auto& [key, value] : Member(request, "patch").members) MemberOrInsert(config, key) = value;

    if (Find(request, "applyInstallationPreset") != nullptr) {
        const JsonValue& servers = Member(*state.preset, "servers");
        for (const char* server : {"rendezvousServer", "relayServer", "apiServer"}) {
            MemberOrInsert(config, server) = Member(servers, server);
        }
        MemberOrInsert(document, "admin") = Member(*state.preset, "administrator");
        MemberOrInsert(document, "installationPresetApplied") = MakeBoolean(true);
    }
    if (const JsonValue* admin = Find(request, "admin")) {
        JsonValue account = MakeObject();
        MemberOrInsert(account, "username") = Member(*admin, "username");
        MemberOrInsert(account, "credential") = makeCredential(Member(*admin, "password").text);
        MemberOrInsert(document, "admin") = std::move(account);
    }
    return document;
}

}  // namespace kavoru::gateway

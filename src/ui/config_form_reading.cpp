#include "ui/config_form.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/change_request.h"
#include "config/json_writer.h"
#include "config/setting_rules.h"
#include "config/secret_wipe.h"
#include "core/failure.h"
#include "core/text_conversion.h"

namespace kavoru {
namespace {


// Buffers that may hold the administrator password. They are filled in place and never moved
// from, because moving a short string copies its characters and leaves them in the source.
struct SecretWideText {
    std::wstring text;
    SecretWideText() = default;
    SecretWideText(const SecretWideText&) = delete;
    SecretWideText& operator=(const SecretWideText&) = delete;
    ~SecretWideText() { WipeWideString(text); }
};

struct SecretText {
    std::string text;
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { WipeString(text); }
};

// The request carries the password in its "admin" member until this wipes it, on success and
// on every refusal after the request was built.
class RequestPasswordWipe {
public:
    explicit RequestPasswordWipe(JsonValue& request) : request_(request) {}
    RequestPasswordWipe(const RequestPasswordWipe&) = delete;
    RequestPasswordWipe& operator=(const RequestPasswordWipe&) = delete;
    ~RequestPasswordWipe() {
        const auto admin = request_.members.find("admin");
        if (admin == request_.members.end()) return;
        const auto password = admin->second.members.find("password");
        if (password != admin->second.members.end()) WipeString(password->second.text);
    }

private:
    JsonValue& request_;
};

void ReadControlTextInto(HWND control, std::wstring& text) {
    const int length = ::GetWindowTextLengthW(control);
    if (static_cast<std::size_t>(length) > kSettingTextLimit) Fail("Gateway configuration field is too long");
    text.assign(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

// Same lenient conversion as Utf8ToWide's counterpart, written straight into the caller's buffer.
void ConvertSecretToUtf8(const std::wstring& secret, std::string& utf8) {
    if (secret.empty()) return;
    const int length = static_cast<int>(secret.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, secret.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return;
    utf8.assign(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, secret.data(), length, utf8.data(), needed, nullptr, nullptr);
}

// Digits only, and a value that fits 32 bits; leading zeros are fine.
std::optional<std::uint32_t> ParsePortDigits(std::wstring_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The checks' messages that name one field (FieldNamedByCheckFailure).
constexpr char kPortNotANumber[] = "请输入有效的直连端口。";
constexpr char kPortOutOfRange[] = "直连端口须为1024至65535，且不能使用本机管理端口20709。";
constexpr char kPasswordMissing[] = "请设置管理员密码。";
constexpr char kPasswordsDiffer[] = "两次输入的密码不一致。";

std::int64_t ReadDirectPort(HWND edit) {
    const std::optional<std::uint32_t> port = ParsePortDigits(ReadControlText(edit));
    if (!port) Fail(kPortNotANumber);
    if (!IsAllowedDirectPort(*port)) Fail(kPortOutOfRange);
    return *port;
}

void StoreText(JsonValue& settings, const char* key, HWND edit) {
    MemberOrInsert(settings, key) = MakeString(WideToUtf8(ReadControlText(edit)));
}

bool IsChecked(HWND check) { return ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The selected entry's index into its selection list, if there is one for it.
std::optional<std::size_t> SelectedIndex(HWND combo, const std::vector<JsonValue>& selections) {
    const LRESULT index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= selections.size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace

std::wstring ReadControlText(HWND control) {
    std::wstring text;
    ReadControlTextInto(control, text);
    return text;
}

JsonValue ReadFormSettings(const ConfigSnapshot& snapshot) {
    const ConfigFormControls& form = FormControls();
    JsonValue settings = ApplyPresetServers(snapshot, Member(snapshot.response, "config"));

    StoreText(settings, "gatewayName", form.gatewayNameEdit);
    StoreText(settings, "rendezvousServer", form.serverEdit);
    StoreText(settings, "key", form.serverKeyEdit);
    StoreText(settings, "uplinkDnsServer", form.uplinkDnsEdit);
    MemberOrInsert(settings, "directAccessPort") = MakeInteger(ReadDirectPort(form.directPortEdit));

    const std::optional<std::size_t> uplink = SelectedIndex(form.uplinkCombo, form.uplinkSelections);
    const std::optional<std::size_t> device = SelectedIndex(form.deviceCombo, form.deviceSelections);
    if (!uplink || !device) Fail("请选择有效网卡。");
    MemberOrInsert(settings, "uplinkAutoDetect") = MakeBoolean(*uplink == 0);
    // "自动选择" keeps the adapter the gateway last used, so switching back later restores it.
    if (*uplink != 0) MemberOrInsert(settings, "uplink") = form.uplinkSelections[*uplink];
    MemberOrInsert(settings, "device") = form.deviceSelections[*device];

    MemberOrInsert(settings, "remoteAccessEnabled") = MakeBoolean(IsChecked(form.remoteDesktopCheck));
    MemberOrInsert(settings, "fileAccessEnabled") = MakeBoolean(IsChecked(form.fileAccessCheck));
    return settings;
}

void ReadConfigForm(const ConfigSnapshot& snapshot, std::string& pendingConfigPatch) {
    const ConfigFormControls& form = FormControls();
    // Declared first so that they are wiped last, whatever throws below.
    SecretWideText password;
    SecretWideText confirmation;
    SecretText passwordUtf8;

    const JsonValue settings = ReadFormSettings(snapshot);
    // Without a new administrator the password rows are hidden; whatever stands there is ignored.
    if (NeedsAdministrator(snapshot)) {
        ReadControlTextInto(form.adminPasswordEdit, password.text);
        ReadControlTextInto(form.confirmPasswordEdit, confirmation.text);
        if (password.text.empty()) Fail(kPasswordMissing);
        if (password.text != confirmation.text) Fail(kPasswordsDiffer);
        ConvertSecretToUtf8(password.text, passwordUtf8.text);
    }
    const std::string adminName = WideToUtf8(ReadControlText(form.adminUserEdit));

    JsonValue request = BuildChangeRequest(snapshot, settings, adminName, passwordUtf8.text);
    const RequestPasswordWipe requestWipe(request);
    SecretText text;
    text.text = SerializeJson(request);
    if (text.text.size() > kChangeRequestByteLimit) Fail("配置内容过长，请缩短输入。");

    WipeString(pendingConfigPatch);
    pendingConfigPatch = std::move(text.text);
}

HWND ConfigFormControls::*FieldNamedByCheckFailure(std::string_view message) {
    if (message == kPortNotANumber || message == kPortOutOfRange) return &ConfigFormControls::directPortEdit;
    if (message == kPasswordMissing) return &ConfigFormControls::adminPasswordEdit;
    if (message == kPasswordsDiffer) return &ConfigFormControls::confirmPasswordEdit;
    return nullptr;
}

}  // namespace kavoru

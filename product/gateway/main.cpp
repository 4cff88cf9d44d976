// The sample product's gateway program: the two configuration exchanges the installer holds with
// it, the apply step the install script runs after installing, and a maintenance command for
// making preset credentials. Every answer is one UTF-8 JSON object on standard output:
// {"version":1,"ok":true|false[,"error":"<message for the user>"][,"detail":"<English cause>"]}.
// Exit code 0 when the exchange succeeded, 1 when it was refused or failed, 2 for a bad command
// line. Passwords arrive only on standard input and never leave the process in the clear.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/json_reader.h"
#include "config/json_writer.h"
#include "config/secret_wipe.h"
#include "gateway_state.h"
#include "gateway_store.h"
#include "installation_preset.h"
#include "password_hash.h"
#include "read_response.h"
#include "request_validation.h"
#include "standard_streams.h"
#include "stored_configuration.h"

namespace kavoru::gateway {
namespace {

constexpr int kExitSucceeded = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr std::size_t kMaximumPasswordInputBytes = 1024;

void Answer(const JsonValue& response) { WriteStandardOutput(SerializeJson(response) + "\n"); }

JsonValue Envelope(bool ok) {
    JsonValue response = MakeObject();
    MemberOrInsert(response, "version") = MakeInteger(1);
    MemberOrInsert(response, "ok") = MakeBoolean(ok);
    return response;
}

int Refuse(const std::string& message, const std::string& detail = {}) {
    JsonValue response = Envelope(false);
    MemberOrInsert(response, "error") = MakeString(message);
    if (!detail.empty()) MemberOrInsert(response, "detail") = MakeString(detail);
    Answer(response);
    return kExitRefused;
}

// Holds the request text and its parsed tree; wipes every copy of the password on the way out.
class PendingRequest {
public:
    // False when standard input held more than a request may.
    bool Receive() {
        std::optional<std::string> text = ReadStandardInput(kMaximumRequestBytes);
        if (!text) return false;
        text_.swap(*text);
        return true;
    }

    PendingRequest() = default;
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() {
        if (auto admin = tree_.members.find("admin"); admin != tree_.members.end()) {
            if (auto password = admin->second.members.find("password"); password != admin->second.members.end()) {
                WipeString(password->second.text);
            }
        }
        WipeString(text_);
    }

    // Throws the reader's failure for text that is not one strict JSON document.
    const JsonValue& Parse() {
        tree_ = ParseGatewayResponse(text_);
        return tree_;
    }

private:
    std::string text_;
    JsonValue tree_;
};

#ifdef KAVORU_GATEWAY_TEST_BUILD
// The test build stands in for the product in the end-to-end tests, which must see the installer's
// inspecting, validating and installing states for as long as they need, however loaded the
// machine, and cut an installation off while the install script waits for this program: when the
// variable names a file, the exchange answers only once that file exists
// (KAVORU_GATEWAY_READ_RELEASE_FILE, KAVORU_GATEWAY_VALIDATE_RELEASE_FILE,
// KAVORU_GATEWAY_APPLY_RELEASE_FILE). Ten minutes without it only end a hung test. When
// KAVORU_GATEWAY_HELD_FILE names a file, a hold creates it as it begins, so a test learns of the
// hold at once instead of searching the process list. The program the package ships has no such
// switch: its caller's environment must not be able to stall an elevated installation.
void WaitForRelease(const wchar_t* variable) {
    wchar_t release[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(variable, release, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t held[MAX_PATH] = {};
    const DWORD heldLength = ::GetEnvironmentVariableW(L"KAVORU_GATEWAY_HELD_FILE", held, MAX_PATH);
    if (heldLength != 0 && heldLength < MAX_PATH) {
        const HANDLE marker = ::CreateFileW(held, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
    }
    constexpr DWORD kReleaseLimitMs = 600000;
    constexpr DWORD kPollMs = 20;
    const ULONGLONG deadline = ::GetTickCount64() + kReleaseLimitMs;
    while (::GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < deadline) ::Sleep(kPollMs);
}
#else
void WaitForRelease(const wchar_t*) {}
#endif

int ReadConfiguration() {
    WaitForRelease(L"KAVORU_GATEWAY_READ_RELEASE_FILE");
    Answer(BuildReadResponse(LoadGatewayState()));
    return kExitSucceeded;
}

int ValidateOrApply(bool apply) {
    PendingRequest pending;
    if (!pending.Receive()) return Refuse("配置请求过长，请缩短输入。");
    WaitForRelease(apply ? L"KAVORU_GATEWAY_APPLY_RELEASE_FILE" : L"KAVORU_GATEWAY_VALIDATE_RELEASE_FILE");
    const GatewayState state = LoadGatewayState();
    const JsonValue* request = nullptr;
    try {
        request = &pending.Parse();
    } catch (const std::runtime_error& failure) {
        return Refuse("配置请求格式无效，请重新检测后再试。", failure.what());
    }
    if (const auto refusal = CheckChangeRequest(state, *request)) return Refuse(*refusal);
    if (apply) {
        const JsonValue document = ApplyChangeRequest(state, *request, MakeCredential);
        CheckStoredConfiguration(document);
        WriteConfigurationFile(SerializeJson(document));
    }
    Answer(Envelope(true));
    return kExitSucceeded;
}

// Prints the credential object for an installation preset from a password on standard input
// (one line; a trailing line end is not part of it).
int MakePresetCredential() {
    std::optional<std::string> input = ReadStandardInput(kMaximumPasswordInputBytes);
    if (!input) return Refuse("管理员密码须为8至256个字符。");
    std::string& password = *input;
    struct Wipe {
        std::string& text;
        ~Wipe() { WipeString(text); }
    } wipe{password};
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (const auto refusal = PasswordLengthRefusal(password)) return Refuse(*refusal);
    JsonValue response = Envelope(true);
    MemberOrInsert(response, "credential") = MakeCredential(password);
    Answer(response);
    return kExitSucceeded;
}

int Run(std::wstring_view command) {
    if (command == L"--installer-config-read") return ReadConfiguration();
    if (command == L"--installer-config-validate") return ValidateOrApply(false);
    if (command == L"--installer-config-apply") return ValidateOrApply(true);
    if (command == L"--make-preset-credential") return MakePresetCredential();
    Refuse("无法识别的命令行参数。");
    return kExitUsage;
}

const char* FailureSummary(std::wstring_view command) {
    if (command == L"--installer-config-read") return "无法读取网关配置，请重试。";
    if (command == L"--installer-config-apply") return "无法保存网关配置，请重试。";
    return "无法检查网关配置，请重试。";
}

}  // namespace
}  // namespace kavoru::gateway

int wmain(int argc, wchar_t** argv) {
    using namespace kavoru::gateway;
    const std::wstring_view command = argc == 2 ? std::wstring_view(argv[1]) : std::wstring_view();
    try {
        if (argc != 2) {
            Refuse("无法识别的命令行参数。");
            return kExitUsage;
        }
        return Run(command);
    } catch (const InvalidPresetError& failure) {
        try {
            return Refuse("安装包中的预置参数无效，请使用供应商提供的完整安装包。", failure.what());
        } catch (...) {
        }
    } catch (const std::exception& failure) {
        try {
            return Refuse(FailureSummary(command), failure.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return kExitRefused;
}

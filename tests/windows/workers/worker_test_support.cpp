#include "workers/worker_test_support.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/text_conversion.h"
#include "core/window_messages.h"
#include "package/sha256.h"
#include "transaction/transaction_test_support.h"

namespace kavoru::test {
namespace {

constexpr wchar_t kCollectorClass[] = L"KavoruWorkerTestCollector";


// Only these four raise the count Pump waits for; log lines are recorded without ending the wait.
bool EndsAWorker(UINT message) {
    return message == WM_APP_OPERATION_DONE || message == WM_APP_CONFIG_READ || message == WM_APP_CONFIG_READ_FAILED ||
           message == WM_APP_CONFIG_REJECTED;
}

std::string Digest(const std::string& bytes) { return Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())); }

}  // namespace

MessageCollector::MessageCollector() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MessageCollector::Procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kCollectorClass;
    ::RegisterClassW(&windowClass);  // a second registration fails harmlessly
    // The window keeps this object's address, so the collector must stay where it was constructed.
    window_ = ::CreateWindowExW(0, kCollectorClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, this);
}

MessageCollector::~MessageCollector() {
    // Late posts to a destroyed window fail, and their poster frees the payload.
    if (window_ != nullptr) ::DestroyWindow(window_);
    MSG message;
    while (::PeekMessageW(&message, nullptr, WM_APP + 1, WM_APP + 7, PM_REMOVE)) {
    }
}

LRESULT CALLBACK MessageCollector::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE still goes on to DefWindowProcW below, whose result lets the creation continue.
    // Messages that come before it find no stored pointer and take the same way.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageCollector*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || message < WM_APP + 1 || message > WM_APP + 7) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    PostedMessage posted{message, wParam, {}, std::nullopt};
    // The lParam is adopted only for messages listed here, with the type belonging to each. An
    // empty result still records the message, without tree or text.
    if (message == WM_APP_CONFIG_READ) {
        if (auto tree = AdoptPayload<JsonValue>(lParam)) posted.tree = std::move(*tree);
    } else if (message == WM_APP_LOG_LINE || message == WM_APP_CONFIG_READ_FAILED || message == WM_APP_CONFIG_REJECTED) {
        if (auto text = AdoptPayload<std::wstring>(lParam)) posted.text = std::move(*text);
    }
    self->messages.push_back(std::move(posted));
    if (EndsAWorker(message)) ++self->finalsSeen_;
    return 0;
}

// The number is a running total since construction: after Pump(1) has succeeded, waiting for a
// second worker takes Pump(2), while another Pump(1) returns true at once. A timeout of 0 returns
// false without dispatching anything if the total is not yet reached.
bool MessageCollector::Pump(int finals, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (finalsSeen_ < finals) {
        if (::GetTickCount64() >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    return true;
}

std::vector<std::wstring> MessageCollector::LogLines() const {
    std::vector<std::wstring> lines;
    for (const PostedMessage& posted : messages) {
        if (posted.message == WM_APP_LOG_LINE) lines.push_back(posted.text);
    }
    return lines;
}

// No separator is added, so "ab" and "cd" give "abcd" and a search can match across two posts.
std::wstring MessageCollector::JoinedLog() const {
    std::wstring joined;
    for (const std::wstring& line : LogLines()) joined += line;
    return joined;
}

size_t MessageCollector::Count(UINT message) const {
    return std::count_if(messages.begin(), messages.end(),
                         [message](const PostedMessage& posted) { return posted.message == message; });
}

// The result points into messages; don't hold it across a Pump, which may append there.
const PostedMessage* MessageCollector::First(UINT message) const {
    for (const PostedMessage& posted : messages) {
        if (posted.message == message) return &posted;
    }
    return nullptr;
}

CraftedStaging::CraftedStaging()
    : folder(MakeScratchFolder(L"workers")),
      path(folder + L"\\KavoruSetup-crafted"),
      target(MakeInstallScratchFolder(L"workers-target") + L"\\Kavoru Gateway") {
    const std::wstring bootstrap = path + L"\\content\\bootstrap";
    const std::wstring payload = path + L"\\content\\payload";
    WriteFileBytes(bootstrap + L"\\Install-Package.ps1", "# carried out by the PowerShell stand-in\r\n");
    WriteFileBytes(bootstrap + L"\\product.json", kSampleProductDescription);
    const std::map<std::wstring, std::string> files = {
        {L"kavoru-gateway.exe", ReadFileBytes(TestChildPath())},
        // The product's own confirmed preset: the install script checks it as strictly as the gateway.
        {L"installation-preset.json", ReadFileBytes(WindowsPathFromUnix(TestEnvironment("KAVORU_SAMPLE_PRESET")))},
        {L"Reset-Kavoru-GatewayAdmin.ps1", "param([string]$Action)\r\n"},
    };
    std::string manifest;
    for (const auto& [name, bytes] : files) {
        WriteFileBytes(payload + L"\\" + name, bytes);
        manifest += Digest(bytes) + "  " + WideToUtf8(name) + "\r\n";
    }
    WriteFileBytes(bootstrap + L"\\payload-manifest.sha256", manifest);
}

bool CraftedStaging::SwapForACopy() const {
    const std::wstring away = folder + L"-away";
    if (!::MoveFileExW(folder.c_str(), away.c_str(), 0)) return false;
    for (const auto& [relative, bytes] : ReadTree(away + path.substr(folder.size()))) {
        WriteFileBytes(path + L"\\" + relative, bytes);
    }
    return true;
}

// Doubles each backslash, so C:\a becomes text:C:\\a. Going byte by byte is sound because no byte
// of a multi-byte UTF-8 character equals a backslash.
std::wstring TextStep(const std::string& utf8) {
    std::string escaped;
    for (char c : utf8) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return L"text:" + Utf8ToWide(escaped);
}

}  // namespace kavoru::test

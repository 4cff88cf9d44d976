#include "transaction/transaction_test_support.h"

#include <algorithm>
#include <stdexcept>

namespace kavoru::test {

std::wstring TestChildPath() { return OutDirectory() + L"\\standins\\test-child.exe"; }

ScopedEnvironment::ScopedEnvironment(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    const DWORD needed = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (needed != 0) {
        std::wstring previous(needed, L'\0');
        previous.resize(::GetEnvironmentVariableW(name_.c_str(), previous.data(), needed));
        previous_ = previous;
    }
    ::SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

std::string CollectingSink::joined() const {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

bool CollectingSink::contains(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lineFeed; (lineFeed = text.find('\n', start)) != std::string::npos; start = lineFeed + 1) {
        lines.push_back(text.substr(start, lineFeed - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

namespace {
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway";
}  // namespace

ScopedRegistration::ScopedRegistration(const std::optional<std::wstring>& installLocation) {
    Remove();
    if (!installLocation) return;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the uninstall registration");
    }
    ::RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(installLocation->c_str()),
                     static_cast<DWORD>((installLocation->size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

ScopedRegistration::~ScopedRegistration() { Remove(); }

void ScopedRegistration::Remove() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0); }

}  // namespace kavoru::test

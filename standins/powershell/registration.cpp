#include "registration.h"

#include <windows.h>

#include "console_output.h"
#include "core/text_conversion.h"
#include "powershell_command_line.h"
#include "script_failure.h"
#include "test_controls.h"

namespace standin {
namespace {

using kavoru::Utf8ToWide;
using kavoru::WideToUtf8;

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::wstring KeyPath(const ProductDescription& product) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Utf8ToWide(product.uninstallKey);
}

std::wstring Combine(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() != L'\\') return folder + L"\\" + name;
    return folder + name;
}

[[noreturn]] void RaiseRegistry(const char* what, LSTATUS status) {
    ::SetLastError(static_cast<DWORD>(status));
    throw std::runtime_error(std::string(what) + " (Windows error " + std::to_string(status) + ")");
}

}  // namespace

void RegisterInstallation(const ProductDescription& product, const std::wstring& role, const std::wstring& target,
                          unsigned long long sizeBytes) {
    const std::string roleName = WideToUtf8(ToLowerAscii(role));
    const auto displayName = product.displayNames.find(roleName);
    if (displayName == product.displayNames.end()) {
        throw std::runtime_error("The property '" + roleName + "' cannot be found on this object. Verify that the property exists.");
    }
    const std::wstring keyPath = KeyPath(product);
    RegistryKey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                       KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.receive(), nullptr);
    if (status != ERROR_SUCCESS) RaiseRegistry("Registering the installation failed", status);
    const auto setText = [&](const wchar_t* name, const std::wstring& value) {
        status = ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) RaiseRegistry("Registering the installation failed", status);
    };
    const auto setNumber = [&](const wchar_t* name, DWORD value) {
        status = ::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        if (status != ERROR_SUCCESS) RaiseRegistry("Registering the installation failed", status);
    };
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    wchar_t date[16];
    swprintf(date, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);

    setText(L"InstallLocation", target);
    HoldAtStep("registration");
    setText(L"DisplayName", Utf8ToWide(displayName->second));
    setText(L"InstallerRole", role);
    setText(L"DisplayVersion", Utf8ToWide(product.version));
    setText(L"Publisher", Utf8ToWide(product.publisher));
    setText(L"DisplayIcon", Combine(target, Utf8ToWide(product.gatewayProgram)));
    // The server role offers no uninstallation: it registers no command that would only fail.
    if (roleName == "server") {
        setNumber(L"NoRemove", 1);
        for (const wchar_t* dropped : {L"UninstallString", L"QuietUninstallString"}) ::RegDeleteValueW(key.get(), dropped);
    } else {
        setText(L"UninstallString", L"\"" + Combine(target, L"Uninstall.exe") + L"\"");
        setText(L"QuietUninstallString", L"\"" + Combine(target, L"Uninstall.exe") + L"\" --quiet");
        ::RegDeleteValueW(key.get(), L"NoRemove");
    }
    setText(L"InstallDate", date);
    setNumber(L"EstimatedSize", static_cast<DWORD>((sizeBytes + 1023) / 1024));
    setNumber(L"NoModify", 1);
    setNumber(L"NoRepair", 1);
    WriteLine("Registered the installation under HKLM\\" + WideToUtf8(keyPath));
}

std::wstring RegisteredInstallLocation(const ProductDescription& product) {
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(product).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.receive()) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring registered(32768, L'\0');
    DWORD size = static_cast<DWORD>(registered.size() * sizeof(wchar_t));
    if (::RegGetValueW(key.get(), nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, registered.data(), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    registered.resize(wcslen(registered.c_str()));
    return registered;
}

void RemoveRegistration(const ProductDescription& product, const std::wstring& target) {
    const std::wstring keyPath = KeyPath(product);
    // Another installation may have been registered since; that registration is not ours.
    const std::wstring registered = RegisteredInstallLocation(product);
    if (!registered.empty() && ToLowerAscii(registered) != ToLowerAscii(target)) {
        WriteLine("Registration points to " + WideToUtf8(registered) + "; left in place");
        return;
    }
    const LSTATUS status = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_WOW64_64KEY, 0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) RaiseRegistry("Removing the registration failed", status);
    WriteLine("Removed the registration HKLM\\" + WideToUtf8(keyPath));
}

}  // namespace standin

#include "transaction/installation_discovery.h"

#include <windows.h>

#include <vector>

#include "core/known_folders.h"
#include "core/failure.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"

namespace kavoru {
namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway";
constexpr DWORD kReadBufferBytes = 65536;

wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

std::optional<std::wstring> ReadRegisteredText(const wchar_t* name) {
    std::vector<wchar_t> buffer(kReadBufferBytes / sizeof(wchar_t), L'\0');
    DWORD size = kReadBufferBytes;
    const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                                          nullptr, buffer.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer.data());
}

}  // namespace

std::optional<std::wstring> ReadRegisteredInstallLocation() { return ReadRegisteredText(L"InstallLocation"); }

std::optional<std::wstring> ReadRegisteredRole() { return ReadRegisteredText(L"InstallerRole"); }

std::optional<std::string> RegisteredRoleRefusal(std::wstring_view ownRole, const std::optional<std::wstring>& registeredRole,
                                                 const std::optional<std::wstring>& registeredLocation) {
    if (!registeredRole || EqualIgnoringAsciiCase(*registeredRole, std::wstring(ownRole))) return std::nullopt;
    return "The " + WideToUtf8(*registeredRole) + " role is installed on this computer" +
           (registeredLocation ? " (" + WideToUtf8(*registeredLocation) + ")" : std::string()) + "; this setup is for the " +
           WideToUtf8(std::wstring(ownRole)) + " role and leaves that installation as it is";
}

void CheckRegisteredRole() {
    if (const std::optional<std::string> refusal =
            RegisteredRoleRefusal(InstallerRoleWide(), ReadRegisteredRole(), ReadRegisteredInstallLocation())) {
        Fail(refusal->c_str());
    }
}

std::wstring RegisteredLocationToUninstall() {
    const std::optional<std::wstring> registered = ReadRegisteredInstallLocation();
    if (!registered) Fail("No registered installation to uninstall");
    return ResolveInstallerPath(*registered);
}

std::wstring DefaultInstallDirectory() {
    if (std::optional<std::wstring> registered = ReadRegisteredInstallLocation()) return *registered;
    return JoinPath(ProgramFilesFolder(), L"Kavoru Gateway");
}

bool EqualIgnoringAsciiCase(const std::wstring& left, const std::wstring& right) {
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (FoldAscii(left[i]) != FoldAscii(right[i])) return false;
    }
    return true;
}

bool IsExistingInstallation(const std::wstring& installDirectory) {
    try {
        const std::optional<std::wstring> registered = ReadRegisteredInstallLocation();
        if (!registered || !EqualIgnoringAsciiCase(*registered, installDirectory)) return false;
        const std::wstring marker = JoinPath(*registered, L"MANIFEST-SHA256.txt");
        // A registered location that is not drive-absolute cannot hold an installation.
        return ::GetFileAttributesW(ToExtendedLengthPath(marker).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsExistingInstallation() {
    try {
        return IsExistingInstallation(CurrentLaunchSettings().installDirectory);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kavoru

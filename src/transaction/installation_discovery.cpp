#include "transaction/installation_discovery.h"

#include <windows.h>

#include <vector>

#include "core/known_folders.h"
#include "core/failure.h"
#include "core/launch_settings.h"
#include "fs/path_rules.h"

namespace kavoru {
namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway";
constexpr DWORD kReadBufferBytes = 65536;

wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

}  // namespace

std::optional<std::wstring> ReadRegisteredInstallLocation() {
    std::vector<wchar_t> buffer(kReadBufferBytes / sizeof(wchar_t), L'\0');
    DWORD size = kReadBufferBytes;
    const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation",
                                          RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer.data());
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

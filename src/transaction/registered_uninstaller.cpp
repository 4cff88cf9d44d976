#include "transaction/registered_uninstaller.h"

#include <windows.h>

#include "core/failure.h"
#include "core/launch_settings.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "package/executable_identity.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

constexpr wchar_t kUninstallerName[] = L"Uninstall.exe";
constexpr wchar_t kManifestName[] = L"MANIFEST-SHA256.txt";
// A manifest lists a few hundred files at most; anything far larger is not one of ours.
constexpr LONGLONG kManifestByteLimit = 4 * 1024 * 1024;

bool IsMissing(const std::wstring& path) {
    if (::GetFileAttributesW(ToExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::optional<std::string> ReadManifest(const std::wstring& path) {
    const win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > kManifestByteLimit) return std::nullopt;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() && !::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
        return std::nullopt;
    }
    text.resize(read);
    return text;
}

}  // namespace

std::optional<std::string> ManifestDigestOf(std::string_view manifest, std::string_view path) {
    constexpr std::size_t kDigestLength = 64;
    while (!manifest.empty()) {
        const std::size_t end = manifest.find('\n');
        std::string_view line = manifest.substr(0, end);
        manifest.remove_prefix(end == std::string_view::npos ? manifest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() == kDigestLength + 2 + path.size() && line.substr(kDigestLength, 2) == "  " &&
            line.substr(kDigestLength + 2) == path) {
            return std::string(line.substr(0, kDigestLength));
        }
    }
    return std::nullopt;
}

std::string RegisteredUninstallerIdentity(const std::wstring& uninstaller) {
    if (!IsMissing(uninstaller)) return ExecutableIdentity(uninstaller);
    const std::optional<std::string> manifest = ReadManifest(JoinPath(ParentFolder(uninstaller), kManifestName));
    const std::optional<std::string> recorded =
        manifest ? ManifestDigestOf(*manifest, WideToUtf8(kUninstallerName)) : std::nullopt;
    if (!recorded) {
        Fail(("Registered uninstaller is missing and the installation's manifest records none: " + WideToUtf8(uninstaller))
                 .c_str());
    }
    return *recorded;
}

bool MoveUninstallerAside(const std::wstring& uninstaller, const std::wstring& folder) {
    if (::MoveFileExW(ToExtendedLengthPath(uninstaller).c_str(), ToExtendedLengthPath(JoinPath(folder, kUninstallerName)).c_str(),
                      MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (::GetLastError() == ERROR_NOT_SAME_DEVICE) return false;
    RaiseWindowsError("Move the registered uninstaller out of the install folder");
}

void PutUninstallerBack(const std::wstring& uninstaller, const std::wstring& folder) {
    // Without its manifest the folder holds no installation any more; the file would only be a
    // stranger there.
    if (IsMissing(JoinPath(ParentFolder(uninstaller), kManifestName))) return;
    ::MoveFileExW(ToExtendedLengthPath(JoinPath(folder, kUninstallerName)).c_str(), ToExtendedLengthPath(uninstaller).c_str(),
                  MOVEFILE_WRITE_THROUGH);
}

}  // namespace kavoru

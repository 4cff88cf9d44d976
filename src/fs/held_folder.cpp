#include "fs/held_folder.h"

#include "core/failure.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"

namespace kavoru {

win::UniqueHandle HoldExistingFolder(const std::wstring& path, DWORD sharing) {
    win::UniqueHandle held(::CreateFileW(ToExtendedLengthPath(path).c_str(), kStagingLockAccess, sharing, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (!held) RaiseWindowsError(("Open folder " + WideToUtf8(path)).c_str());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!CurrentSecurityCalls().readHeldInformation(held.get(), information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_DIRECTORY) {
        Fail(("Unsafe folder: " + WideToUtf8(path)).c_str());
    }
    return held;
}

bool PathLeadsToHeldFolder(const std::wstring& path, HANDLE held) {
    const win::UniqueHandle atPath(::CreateFileW(ToExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                 nullptr));
    BY_HANDLE_FILE_INFORMATION heldInformation{};
    BY_HANDLE_FILE_INFORMATION found{};
    const SecurityCalls& calls = CurrentSecurityCalls();
    return win::UniqueHandle::IsValid(held) && atPath && calls.readHeldInformation(held, heldInformation) &&
           calls.readHeldInformation(atPath.get(), found) &&
           heldInformation.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
           heldInformation.nFileIndexHigh == found.nFileIndexHigh && heldInformation.nFileIndexLow == found.nFileIndexLow;
}

std::optional<std::wstring> VolumeWithoutAccessLists(HANDLE handle, const std::wstring& path) {
    DWORD flags = 0;
    std::wstring fileSystem;
    if (!CurrentSecurityCalls().readVolumeInformation(handle, flags, fileSystem)) {
        RaiseWindowsError(("Read volume of " + WideToUtf8(path)).c_str());
    }
    if ((flags & FILE_PERSISTENT_ACLS) != 0) return std::nullopt;
    return fileSystem.empty() ? std::wstring(L"unknown file system") : fileSystem;
}

}  // namespace kavoru

#pragma once
// The platform calls behind the staging directory's protection: the elevation query, the creation
// of the directory with its descriptor, the check of the locked handle and the protection of
// each extracted entry. Each defaults to the real call; only tests replace them, because the
// platform the tests run on (Wine) reports every process elevated, keeps no access list on files
// and opens the target of a link even when asked for the link itself. A test that wraps a call can
// see exactly what the installer asked the platform to apply.
#include <windows.h>

#include <functional>
#include <string>

#include "win/unique_handle.h"

namespace kavoru {

// The access a staging lock holds. Sharing is only enforced against handles that hold data or
// delete access: a handle with nothing but FILE_READ_ATTRIBUTES would leave delete and rename
// open to everyone. Listing access makes the missing FILE_SHARE_DELETE count.
inline constexpr DWORD kStagingLockAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
inline constexpr DWORD kStagingLockSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct SecurityCalls {
    // Whether the process token is elevated; raises "Read process token" / "Read elevation state".
    std::function<bool()> queryElevation;
    // Creates the directory at the extended-length `path` with `descriptor` and returns it held open
    // without delete sharing; an empty handle with the thread's last error set on failure.
    std::function<win::UniqueHandle(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor)> createLockedDirectory;
    // The file information of a held directory, as GetFileInformationByHandle.
    std::function<bool(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information)> readHeldInformation;
    // Sets the parts `what` names on the entry at the extended-length `path`; a Windows error code.
    std::function<DWORD(const std::wstring& path, SECURITY_INFORMATION what, PSID owner, PACL list)> applyEntrySecurity;
    // The owner and access list of the entry at the extended-length `path`, into `descriptor`; a
    // Windows error code. Wine reports the same made-up pair for every file.
    std::function<DWORD(const std::wstring& path, win::UniqueLocal<PSECURITY_DESCRIPTOR>& descriptor)> readEntrySecurity;
    // The file system flags and name of the volume `handle` is on, as GetVolumeInformationByHandleW.
    // Wine reports NTFS with persistent access lists for every drive, whatever lies below it.
    std::function<bool(HANDLE handle, DWORD& flags, std::wstring& fileSystem)> readVolumeInformation;
};

// The calls in use; the real ones unless a test replaced them.
SecurityCalls& CurrentSecurityCalls();
// The real calls.
SecurityCalls RealSecurityCalls();
// Puts every call back to the real one. Only tests call it; it is a file of its own
// (security_calls_reset.cpp), so the installer's link leaves it and the copying it needs out.
void ResetSecurityCalls();

}  // namespace kavoru

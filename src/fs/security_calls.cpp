#include "fs/security_calls.h"

#include <aclapi.h>
#include <winternl.h>

#include "core/failure.h"

namespace kavoru {
namespace {

bool QueryTokenElevation() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) RaiseWindowsError("Read process token");
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
        RaiseWindowsError("Read elevation state");
    }
    return elevation.TokenIsElevated != 0;
}

// Creates the directory and opens it in one call, so the handle is the directory we created
// with our descriptor: nobody can swap another one in between creating and locking.
// CreateDirectoryW returns no handle, hence the native call.
win::UniqueHandle CreateDirectoryHeld(const std::wstring& extendedPath, PSECURITY_DESCRIPTOR descriptor) {
    std::wstring ntPath = extendedPath;
    ntPath[1] = L'?';
    ntPath[2] = L'?';  // "\\?\" -> "\??\", the same object namespace in native form
    if (ntPath.size() > UNICODE_STRING_MAX_CHARS) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);  // a native name holds at most 32,767 characters
        return {};
    }
    UNICODE_STRING name{};
    name.Buffer = ntPath.data();
    name.Length = static_cast<USHORT>(ntPath.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result = ::NtCreateFile(&handle, kStagingLockAccess | SYNCHRONIZE, &object, &status, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, kStagingLockSharing, FILE_CREATE,
                                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                           nullptr, 0);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return {};
    }
    return win::UniqueHandle(handle);
}

}  // namespace

SecurityCalls RealSecurityCalls() {
    SecurityCalls calls;
    calls.queryElevation = QueryTokenElevation;
    calls.createLockedDirectory = CreateDirectoryHeld;
    calls.readHeldInformation = [](HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
        return ::GetFileInformationByHandle(handle, &information) != FALSE;
    };
    calls.applyEntrySecurity = [](const std::wstring& path, SECURITY_INFORMATION what, PSID owner, PACL list) {
        return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, owner, nullptr, list,
                                       nullptr);
    };
    calls.readEntrySecurity = [](const std::wstring& path, win::UniqueLocal<PSECURITY_DESCRIPTOR>& descriptor) {
        return ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, descriptor.receive());
    };
    calls.readVolumeInformation = [](HANDLE handle, DWORD& flags, std::wstring& fileSystem) {
        wchar_t name[MAX_PATH + 1] = {};
        if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1)) return false;
        fileSystem = name;
        return true;
    };
    return calls;
}

SecurityCalls& CurrentSecurityCalls() {
    static SecurityCalls calls = RealSecurityCalls();
    return calls;
}

}  // namespace kavoru

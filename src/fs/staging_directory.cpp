#include "fs/staging_directory.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <winternl.h>

#include <vector>

#include "app/failure.h"
#include "fs/directory_walk.h"
#include "fs/path_rules.h"

namespace kavoru {
namespace {

std::wstring CurrentUserSid() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) RaiseWindowsError("Read staging token");
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size, 0);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        RaiseWindowsError("Read staging owner");
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    win::UniqueLocal<wchar_t*> sidText;
    if (!::ConvertSidToStringSidW(user->User.Sid, sidText.receive())) RaiseWindowsError("Read staging SID");
    return sidText.get();
}

std::wstring NewStagingName() {
    GUID guid{};
    if (FAILED(::CoCreateGuid(&guid))) Fail("Unable to generate staging identity");
    wchar_t text[39] = {};
    if (::StringFromGUID2(guid, text, 39) != 39) Fail("Unable to generate staging identity");
    return std::wstring(L"KavoruSetup-") + text;
}

// The access a staging lock holds. Sharing is only enforced against handles that hold data or
// delete access: a handle with nothing but FILE_READ_ATTRIBUTES would leave delete and rename
// open to everyone. Listing access makes the missing FILE_SHARE_DELETE count.
constexpr DWORD kLockAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr DWORD kLockSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Creates the directory and opens it in one call, so the handle is the directory we created
// with our descriptor: nobody can swap another one in between creating and locking.
// CreateDirectoryW returns no handle, hence the native call.
win::UniqueHandle CreateLockedDirectory(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor) {
    std::wstring ntPath = ToExtendedLengthPath(path);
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
    const NTSTATUS result =
        ::NtCreateFile(&handle, kLockAccess | SYNCHRONIZE, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL, kLockSharing,
                       FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return {};
    }
    return win::UniqueHandle(handle);
}

// The lock must be an ordinary directory, never a link that leads elsewhere.
void CheckLockedDirectory(const win::UniqueHandle& handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Fail("Unsafe private staging directory");
    }
}

}  // namespace

bool IsProcessElevated() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) RaiseWindowsError("Read process token");
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
        RaiseWindowsError("Read elevation state");
    }
    return elevation.TokenIsElevated != 0;
}

std::wstring NonElevatedStagingSddl(const std::wstring& userSid) {
    return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + userSid + L")";
}

std::wstring StagingAccessListText(bool elevated) {
    return elevated ? std::wstring(kElevatedStagingSddl) : NonElevatedStagingSddl(CurrentUserSid());
}

std::wstring CreateStagingDirectory(const std::wstring& parent) {
    return CreateStagingDirectory(parent, IsProcessElevated());
}

std::wstring CreateStagingDirectory(const std::wstring& parent, bool elevated) {
    return CreateLockedStagingDirectory(parent, elevated).path;
}

StagingDirectory CreateLockedStagingDirectory(const std::wstring& parent, bool elevated) {
    // The directory goes below the parent as resolved and checked, never as given: the text as
    // given may name another object ("evil." is not "evil").
    StagingDirectory staging{JoinPath(ResolveInstallerPath(parent), NewStagingName()), {}};

    const std::wstring sddl = StagingAccessListText(elevated);
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build private staging ACL");
    }
    win::UniqueHandle lock = CreateLockedDirectory(staging.path, descriptor.get());
    const DWORD error = ::GetLastError();
    descriptor.reset();
    // An existing directory of that name is refused, never reused.
    if (!lock) RaiseWindowsErrorCode(error, "Create private staging directory");
    CheckLockedDirectory(lock);
    staging.lock = std::move(lock);
    return staging;
}

StagingDirectory LockStagingDirectory(std::wstring path) {
    StagingDirectory staging{std::move(path), {}};
    win::UniqueHandle handle(::CreateFileW(ToExtendedLengthPath(staging.path).c_str(), kLockAccess, kLockSharing, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) RaiseWindowsError("Lock private staging directory");
    CheckLockedDirectory(handle);
    staging.lock = std::move(handle);
    return staging;
}

void ProtectExtractedTree(const std::wstring& path) { ProtectExtractedTree(path, IsProcessElevated()); }

void ProtectExtractedTree(const std::wstring& path, bool elevated) {
    if (!elevated) return;
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kElevatedStagingSddl, SDDL_REVISION_1, descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build protected staging descriptor");
    }
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    PACL dacl = nullptr;
    BOOL daclPresent = FALSE;
    BOOL daclDefaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor.get(), &owner, &ownerDefaulted);
    ::GetSecurityDescriptorDacl(descriptor.get(), &daclPresent, &dacl, &daclDefaulted);

    WalkDirectoryTree(ToExtendedLengthPath(path), [&](const DirectoryEntry& entry) {
        const DWORD attributes = ::GetFileAttributesW(entry.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            Fail("Reparse point in extracted package");
        }
        const DWORD result = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(entry.path.c_str()), SE_FILE_OBJECT,
                                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                         PROTECTED_DACL_SECURITY_INFORMATION,
                                                     owner, nullptr, dacl, nullptr);
        if (result != ERROR_SUCCESS) RaiseWindowsErrorCode(result, "Protect extracted staging file");
    });
}

}  // namespace kavoru

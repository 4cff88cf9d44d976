#include "fs/staging_directory.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <vector>

#include "core/failure.h"
#include "core/system_libraries.h"
#include "core/text_conversion.h"
#include "fs/directory_walk.h"
#include "fs/held_folder.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"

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
    if (FAILED(Ole32().createGuid(&guid))) Fail("Unable to generate staging identity");
    wchar_t text[39] = {};
    if (Ole32().stringFromGuid2(guid, text, 39) != 39) Fail("Unable to generate staging identity");
    return std::wstring(L"KavoruSetup-") + text;
}

// The lock must be an ordinary directory, never a link that leads elsewhere.
void CheckLockedDirectory(const win::UniqueHandle& handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!CurrentSecurityCalls().readHeldInformation(handle.get(), information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Fail("Unsafe private staging directory");
    }
}

// The staging directory's protection is its access list: a volume that keeps none (FAT, exFAT)
// lets everybody change the extracted script before it runs. `handle` is the parent before the
// directory is made, then the directory itself (the parent may have been swapped in between).
void CheckStagingVolume(HANDLE handle, const std::wstring& parent) {
    if (const std::optional<std::wstring> fileSystem = VolumeWithoutAccessLists(handle, parent)) {
        Fail(("Private staging directory's parent is on a volume without access lists (" + WideToUtf8(*fileSystem) +
              "): " + WideToUtf8(parent)).c_str());
    }
}

}  // namespace

bool IsProcessElevated() { return CurrentSecurityCalls().queryElevation(); }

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
    const std::wstring resolvedParent = ResolveInstallerPath(parent);
    StagingDirectory staging{JoinPath(resolvedParent, NewStagingName()), {}};
    {
        const win::UniqueHandle parentFolder(::CreateFileW(ToExtendedLengthPath(resolvedParent).c_str(), FILE_READ_ATTRIBUTES,
                                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // A parent that cannot be opened fails the creation below with the creation's own error.
        if (parentFolder) CheckStagingVolume(parentFolder.get(), resolvedParent);
    }

    const std::wstring sddl = StagingAccessListText(elevated);
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build private staging ACL");
    }
    win::UniqueHandle lock = CurrentSecurityCalls().createLockedDirectory(ToExtendedLengthPath(staging.path), descriptor.get());
    const DWORD error = ::GetLastError();
    descriptor.reset();
    // An existing directory of that name is refused, never reused.
    if (!lock) RaiseWindowsErrorCode(error, "Create private staging directory");
    CheckLockedDirectory(lock);
    CheckStagingVolume(lock.get(), resolvedParent);
    staging.lock = std::move(lock);
    return staging;
}

StagingDirectory LockStagingDirectory(std::wstring path) {
    StagingDirectory staging{std::move(path), {}};
    win::UniqueHandle handle(::CreateFileW(ToExtendedLengthPath(staging.path).c_str(), kStagingLockAccess, kStagingLockSharing,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) RaiseWindowsError("Lock private staging directory");
    CheckLockedDirectory(handle);
    staging.lock = std::move(handle);
    return staging;
}

void CheckStagingAtItsPath(const StagingDirectory& staging) {
    if (!PathLeadsToHeldFolder(staging.path, staging.lock.get())) {
        Fail(("Private staging directory is no longer at its path: " + WideToUtf8(staging.path)).c_str());
    }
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
        const DWORD result = CurrentSecurityCalls().applyEntrySecurity(
            entry.path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
            dacl);
        if (result != ERROR_SUCCESS) RaiseWindowsErrorCode(result, "Protect extracted staging file");
    });
}

}  // namespace kavoru

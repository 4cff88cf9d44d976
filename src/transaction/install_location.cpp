#include "transaction/install_location.h"

#include <windows.h>
#include <sddl.h>

#include <exception>

#include "core/failure.h"
#include "core/installer_role.h"
#include "core/known_folders.h"
#include "core/text_conversion.h"
#include "fs/folder_trust.h"
#include "fs/held_folder.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "transaction/installation_discovery.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ToExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

[[noreturn]] void Refuse(const std::string& message) { Fail(message.c_str()); }

// The location as one folder: the last level, without a separator the text may end with.
std::wstring FolderOf(const std::wstring& location) { return PathLevelsFromRoot(location).back(); }

void CheckVolume(HANDLE onVolume, const std::wstring& location) {
    if (const std::optional<std::wstring> fileSystem = VolumeWithoutAccessLists(onVolume, location)) {
        Refuse("Install directory is on a volume without access lists (" + WideToUtf8(*fileSystem) +
               "): " + WideToUtf8(location));
    }
}

void CheckLevels(const std::wstring& folder) {
    if (const std::optional<UntrustedLevel> level = FirstUntrustedLevel(folder)) {
        const std::string through = IsSameLocalPath(level->folder, folder) ? "" : " through " + WideToUtf8(level->folder);
        Refuse("Install directory can be changed by non-administrators" + through + " (" + level->reason +
               "): " + WideToUtf8(folder));
    }
}

}  // namespace

std::wstring DecideInstallLocation(const InstallLocationFacts& facts) {
    if (facts.role == L"access") {
        if (facts.registered && !IsSameLocalPath(*facts.registered, facts.requested)) {
            Refuse("Another installation is registered in " + WideToUtf8(*facts.registered) +
                   "; uninstall it before installing into " + WideToUtf8(facts.requested));
        }
        return facts.requested;
    }
    const std::wstring managed = facts.registered ? *facts.registered : JoinPath(facts.programFiles, L"Kavoru Gateway");
    const bool describedOnly = facts.role == L"server" && facts.requested == kServerLocationDescription;
    if (!describedOnly && !IsSameLocalPath(facts.requested, managed)) {
        Refuse("Install directory is not the managed location " + WideToUtf8(managed) + ": " +
               WideToUtf8(facts.requested));
    }
    return managed;
}

std::wstring InstallLocationForElevatedRun(const std::wstring& requested) {
    const std::wstring_view role = InstallerRoleWide();
    InstallLocationFacts facts{role, role == L"access" ? ResolveInstallerPath(requested) : requested,
                               ReadRegisteredInstallLocation(), {}};
    if (!facts.registered) facts.programFiles = ProgramFilesFolder();
    const std::wstring location = FolderOf(ResolveInstallerPath(DecideInstallLocation(facts)));
    CheckInstallFolderChain(location);
    return location;
}

void CheckInstallFolderChain(const std::wstring& location) {
    const std::wstring folder = FolderOf(location);
    CheckLevels(folder);
    // The volume is asked of the deepest level there is; the missing ones will be made on it.
    const std::vector<std::wstring> levels = PathLevelsFromRoot(folder);
    auto deepest = levels.rbegin();
    while (deepest + 1 != levels.rend() && !Exists(*deepest)) ++deepest;
    const win::UniqueHandle onVolume(::CreateFileW(ToExtendedLengthPath(*deepest).c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!onVolume) RaiseWindowsError(("Open folder " + WideToUtf8(*deepest)).c_str());
    CheckVolume(onVolume.get(), folder);
}

HeldInstallFolder HoldExistingInstallFolder(const std::wstring& location, bool allowDeletion) {
    HeldInstallFolder held{FolderOf(location), {}, {}};
    if (!Exists(held.path)) return held;
    held.hold = HoldExistingFolder(held.path, kStagingLockSharing | (allowDeletion ? FILE_SHARE_DELETE : 0));
    // Checked once held: from here on the path cannot be made to lead anywhere else unnoticed.
    CheckLevels(held.path);
    CheckVolume(held.hold.get(), held.path);
    CheckInstallFolderAtItsPath(held);
    return held;
}

HeldInstallFolder CreateInstallFolder(const std::wstring& location) {
    const std::vector<std::wstring> levels = PathLevelsFromRoot(location);
    auto firstMissing = levels.end();
    while (firstMissing != levels.begin() + 1 && !Exists(*(firstMissing - 1))) --firstMissing;
    if (firstMissing == levels.end()) return HoldExistingInstallFolder(location, false);
    // The levels above were checked when the run began; whoever could change them then is asked
    // again now, right before folders are made in them.
    CheckInstallFolderChain(location);

    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedInstallFolderSddl, SDDL_REVISION_1,
                                                               descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build install folder access list");
    }
    HeldInstallFolder held{levels.back(), {}, {}};
    for (auto level = firstMissing; level != levels.end(); ++level) {
        // Created with its list and opened in one step: made with an inherited list first, anybody the
        // parent admits could put files in it before the list is replaced, and a folder created by
        // one call and opened by the next could be another one by then. A level that appeared
        // since the look fails its creation.
        win::UniqueHandle folder = CurrentSecurityCalls().createLockedDirectory(ToExtendedLengthPath(*level), descriptor.get());
        if (!folder) {
            const DWORD error = ::GetLastError();
            held.hold.reset();
            RemoveCreatedFolders(held.created);
            RaiseWindowsErrorCode(error, ("Create install directory " + WideToUtf8(*level)).c_str());
        }
        held.created.push_back(*level);
        held.hold = std::move(folder);
    }
    return held;
}

void CheckInstallFolderAtItsPath(const HeldInstallFolder& folder) {
    if (!PathLeadsToHeldFolder(folder.path, folder.hold.get())) {
        Refuse("Install directory is no longer at its path: " + WideToUtf8(folder.path));
    }
}

void RemoveCreatedFolders(const std::vector<std::wstring>& created) {
    for (auto level = created.rbegin(); level != created.rend(); ++level) {
        ::RemoveDirectoryW(ToExtendedLengthPath(*level).c_str());
    }
}

}  // namespace kavoru

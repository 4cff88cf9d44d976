#include "transaction/install_location.h"

#include <windows.h>
#include <sddl.h>

#include <exception>

#include "core/failure.h"
#include "core/installer_role.h"
#include "core/known_folders.h"
#include "core/text_conversion.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "transaction/installation_discovery.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ToExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegisteredLocation(const std::wstring& location) {
    const std::optional<std::wstring> registered = ReadRegisteredInstallLocation();
    try {
        return registered && IsSameLocalPath(ResolveInstallerPath(*registered), location);
    } catch (const std::exception&) {
        return false;  // a registration that names no usable folder names no installation either
    }
}

[[noreturn]] void Refuse(const std::string& message) { Fail(message.c_str()); }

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
    return ResolveInstallerPath(DecideInstallLocation(facts));
}

void CheckExistingInstallFolder(const std::wstring& location) {
    if (!Exists(location)) return;
    if (IsRegisteredLocation(location)) return;
    if (const std::optional<std::string> reason = UntrustedWriteAccessAt(location)) {
        Refuse("Install directory can be changed by non-administrators (" + *reason + "): " + WideToUtf8(location));
    }
}

std::vector<std::wstring> CreateInstallFolder(const std::wstring& location) {
    std::vector<std::wstring> missing;
    for (std::wstring level = location; !Exists(level);) {
        missing.insert(missing.begin(), level);
        const size_t separator = level.find_last_of(L'\\');
        // A drive root always exists; stop before it in any case.
        if (separator == std::wstring::npos || separator <= 2) break;
        level.resize(separator);
    }
    // It was checked when the run began, but it may have been made since by whoever can create
    // folders in its parent: then it is taken only as an existing folder would be.
    if (missing.empty()) {
        CheckExistingInstallFolder(location);
        return {};
    }
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedInstallFolderSddl, SDDL_REVISION_1,
                                                               descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build install folder access list");
    }
    std::vector<std::wstring> created;
    for (const std::wstring& level : missing) {
        // Created with its list in one step: made with an inherited list first, anybody the parent
        // admits could put files in it before the list is replaced.
        const win::UniqueHandle folder =
            CurrentSecurityCalls().createLockedDirectory(ToExtendedLengthPath(level), descriptor.get());
        if (!folder) {
            const DWORD error = ::GetLastError();
            RemoveCreatedFolders(created);
            RaiseWindowsErrorCode(error, ("Create install directory " + WideToUtf8(level)).c_str());
        }
        created.push_back(level);
    }
    return created;
}

void RemoveCreatedFolders(const std::vector<std::wstring>& created) {
    for (auto level = created.rbegin(); level != created.rend(); ++level) {
        ::RemoveDirectoryW(ToExtendedLengthPath(*level).c_str());
    }
}

}  // namespace kavoru

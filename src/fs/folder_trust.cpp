#include "fs/folder_trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/failure.h"
#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/path_rules.h"
#include "fs/path_status.h"
#include "fs/security_calls.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// Every right that changes the object, its contents, its list or its owner.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1850803589-2714191960";

std::string SidText(PSID sid) {
    win::UniqueLocal<wchar_t*> text;
    if (sid == nullptr || !::IsValidSid(sid) || !::ConvertSidToStringSidW(sid, text.receive())) return "an unknown account";
    return WideToUtf8(text.get());
}

bool IsTrustedAccount(PSID sid, PSID alsoTrusted) {
    if (sid == nullptr || !::IsValidSid(sid)) return false;
    if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid)) return true;
    if (alsoTrusted != nullptr && ::IsValidSid(alsoTrusted) && ::EqualSid(sid, alsoTrusted)) return true;
    return SidText(sid) == WideToUtf8(kTrustedInstallerSid);
}

// CREATOR OWNER and CREATOR GROUP stand for whoever creates an entry inside; only the trusted
// accounts can do that once the rest of the list is checked.
bool IsCreatorPlaceholder(PSID sid) {
    return ::IsWellKnownSid(sid, WinCreatorOwnerSid) || ::IsWellKnownSid(sid, WinCreatorGroupSid);
}

// Wine makes the account itself the owner of every file and gives it full control whatever was
// asked for; on Windows nothing but the three accounts above is trusted.
std::vector<BYTE> TrustedAccountOfThisPlatform() {
    if (!IsWinePlatform()) return {};
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

enum class FolderKind { Ordinary, DriveRoot };

// On a drive root, creating a folder (FILE_ADD_SUBDIRECTORY, the same bit as FILE_APPEND_DATA)
// is what Windows grants Authenticated Users there.
constexpr ACCESS_MASK kAllowedOnADriveRoot = FILE_ADD_SUBDIRECTORY;

std::optional<std::string> UntrustedAccess(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted, FolderKind kind) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !IsTrustedAccount(owner, alsoTrusted)) {
        return "owned by " + SidText(owner);
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) {
        return std::string("no access list");
    }
    const ACCESS_MASK changing = kind == FolderKind::DriveRoot ? kChangingRights & ~kAllowedOnADriveRoot : kChangingRights;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(list, index, &entry)) return std::string("an access entry of another kind");
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return std::string("an access entry of another kind");
        if (kind == FolderKind::DriveRoot && (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID grantee = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & changing) == 0 || IsTrustedAccount(grantee, alsoTrusted) || IsCreatorPlaceholder(grantee)) {
            continue;
        }
        return SidText(grantee) + " may change it";
    }
    return std::nullopt;
}

std::optional<std::string> ReasonAt(const std::wstring& path, FolderKind kind) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD result = CurrentSecurityCalls().readEntrySecurity(ToExtendedLengthPath(path), descriptor);
    if (result != ERROR_SUCCESS) {
        RaiseWindowsErrorCode(result, ("Read access list of " + WideToUtf8(path)).c_str());
    }
    std::vector<BYTE> platformAccount = TrustedAccountOfThisPlatform();
    return UntrustedAccess(descriptor.get(), platformAccount.empty() ? nullptr : platformAccount.data(), kind);
}

}  // namespace

std::optional<std::string> UntrustedWriteAccess(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted) {
    return UntrustedAccess(descriptor, alsoTrusted, FolderKind::Ordinary);
}

std::optional<std::string> UntrustedDriveRootAccess(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted) {
    return UntrustedAccess(descriptor, alsoTrusted, FolderKind::DriveRoot);
}

std::optional<std::string> UntrustedWriteAccessAt(const std::wstring& path) { return ReasonAt(path, FolderKind::Ordinary); }

std::optional<UntrustedLevel> FirstUntrustedLevel(const std::wstring& location) {
    const std::vector<std::wstring> levels = PathLevelsFromRoot(location);
    for (size_t index = 0; index < levels.size(); ++index) {
        const std::wstring& level = levels[index];
        const DWORD attributes = ::GetFileAttributesW(ToExtendedLengthPath(level).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = ::GetLastError();
            if (IsMissingPathError(error)) break;
            RaiseWindowsErrorCode(error, ("Read attributes of " + WideToUtf8(level)).c_str());
        }
        // Whatever the link's own list says, the folders it leads to are not the ones judged here.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return UntrustedLevel{level, "a reparse point"};
        if (std::optional<std::string> reason = ReasonAt(level, index == 0 ? FolderKind::DriveRoot : FolderKind::Ordinary)) {
            return UntrustedLevel{level, std::move(*reason)};
        }
    }
    return std::nullopt;
}

}  // namespace kavoru

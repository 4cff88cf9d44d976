#pragma once
// Whether only administrators can change a folder or file: what the elevated half asks of an
// install folder it did not create, and of the registered uninstaller before it is offered for
// elevation. A folder that anybody else can write lets them replace a program that then runs
// with administrator rights (the service, the uninstaller).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kavoru {

// Why the owner and access list of `descriptor` let somebody other than Administrators, SYSTEM and
// TrustedInstaller change the object, or nothing when they do not: "owned by <SID>", "no access
// list", "<SID> may change it", "an access entry of another kind". `alsoTrusted`, when not null,
// counts as one of them (Wine, see TrustedAccountOfThisPlatform).
std::optional<std::string> UntrustedWriteAccess(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted = nullptr);

// The same rule for a drive root, which Windows ships letting every signed-in user create folders
// in it (and giving them what they create): that right alone, on the root itself, is no change of
// anything that exists, and entries that only pass to what is created inside do not apply to the
// root at all. Everything else is judged as above.
std::optional<std::string> UntrustedDriveRootAccess(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted = nullptr);

// The owner and access list of the entry at `path` (ordinary absolute form) checked by the rule above:
// nothing when only administrators can change it, else the reason. Fails with "Read access list of
// <path> (Windows error N)" when they cannot be read.
std::optional<std::string> UntrustedWriteAccessAt(const std::wstring& path);

// The first folder from the drive root down to `location` (resolved by the path rules) that exists
// and that somebody other than Administrators, SYSTEM and TrustedInstaller can change, with the
// reason. The owner of a folder, or anybody who may delete it or its children, can rename a
// protected folder below it away and put their own in its place, so one such level anywhere on
// the way is enough, and so is a link or other reparse point ("a reparse point"). Levels that do
// not exist yet are passed over (the elevated half creates them).
struct UntrustedLevel {
    std::wstring folder;
    std::string reason;
};
std::optional<UntrustedLevel> FirstUntrustedLevel(const std::wstring& location);

// The SDDL of a folder the elevated half creates for a product: Administrators and SYSTEM full
// control, Users read and execute, nothing inherited, owner Administrators.
inline constexpr wchar_t kProtectedInstallFolderSddl[] =
    L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

}  // namespace kavoru

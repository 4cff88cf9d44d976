#pragma once
// The registered "Uninstall.exe" as an uninstallation meets it. Its temporary copy proves itself
// against that file; an unattended hand-over moves the file out of the install folder while its
// first instance still runs it (Windows lets a running program be renamed, not deleted), so that
// the first instance can wait for the uninstallation's end. A run cut off after that, or after the
// script removed the file, leaves the installation without it: the digest the installation's
// manifest recorded for it then stands in, so that the setup file of the same release can still
// finish the uninstallation.
#include <optional>
#include <string>
#include <string_view>

namespace kavoru {

// The digest recorded for `path` ("Uninstall.exe") in a manifest's text: lines of 64 hexadecimal
// digits, two blanks and the relative path, ended by CR LF or LF. Nothing when no line names it.
std::optional<std::string> ManifestDigestOf(std::string_view manifest, std::string_view path);

// The identity (ExecutableIdentity) the registered uninstaller has: its file's while it exists,
// else what "MANIFEST-SHA256.txt" in its folder records for it; "Registered uninstaller is missing
// and the installation's manifest records none: <path>" when neither can be read.
std::string RegisteredUninstallerIdentity(const std::wstring& uninstaller);

// Moves the registered uninstaller into `folder` (a folder only administrators can change, on the
// same volume). True when it was moved; false when `folder` lies on another volume, where a
// running program cannot be moved; any other failure raises "Move the registered uninstaller out
// of the install folder" with the Windows error.
bool MoveUninstallerAside(const std::wstring& uninstaller, const std::wstring& folder);

// After a failed uninstallation: puts the file moved aside back where it was registered, unless
// something is there again or the installation's manifest is gone. Best effort: a failure leaves
// it where it is.
void PutUninstallerBack(const std::wstring& uninstaller, const std::wstring& folder);

}  // namespace kavoru

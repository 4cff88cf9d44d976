#pragma once
// Whether the installer's own file carries a valid Authenticode signature, and whose. Asked by the
// window only, off its start-up path: wintrust.dll and crypt32.dll are loaded from System32 on
// the first call (core/system_libraries.h).
#include <optional>
#include <string>

namespace kavoru {

// The signer's name as its certificate gives it (the subject's simple display name) when the
// running image's file is validly signed and its chain leads to a trusted root; nullopt when it is
// unsigned, the signature does not hold, or the check itself fails. No revocation check and no
// network: an offline machine answers as fast as a connected one.
std::optional<std::wstring> VerifiedSignerOfRunningImage();

// One file's Authenticode check as above: WinVerifyTrust's answer (0 when the signature holds) and
// the first signer's name (empty when there is none). `file` may be null: the file is then opened
// by its path. Raises when wintrust.dll or crypt32.dll cannot be loaded.
struct FileSignature {
    long status = 0;
    std::wstring signer;
};
FileSignature CheckFileSignature(const std::wstring& path, void* file);

}  // namespace kavoru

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

}  // namespace kavoru

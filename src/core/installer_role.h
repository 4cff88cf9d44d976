#pragma once
// The installer role ("gateway", "server" or "access") is fixed per executable: each installer
// links its own definition (src/resources/installer_role.cpp), so one build makes every role's
// installer from the same libraries.

#include <string_view>

namespace kavoru {

const char* InstallerRole();
const wchar_t* InstallerRoleWide();

inline bool IsServerRole() { return std::string_view(InstallerRole()) == "server"; }
inline bool IsAccessRole() { return std::string_view(InstallerRole()) == "access"; }

}  // namespace kavoru

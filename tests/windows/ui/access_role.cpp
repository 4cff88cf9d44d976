// This test program acts as the installer of the role "access", the one role whose install
// location may be chosen.
#include "core/installer_role.h"

namespace kavoru {

const char* InstallerRole() { return "access"; }
const wchar_t* InstallerRoleWide() { return L"access"; }

}  // namespace kavoru

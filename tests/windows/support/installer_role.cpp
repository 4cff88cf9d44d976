// Test programs act as the gateway installer; tests of other roles pass the role explicitly.
#include "core/installer_role.h"

namespace kavoru {

const char* InstallerRole() { return "gateway"; }
const wchar_t* InstallerRoleWide() { return L"gateway"; }

}  // namespace kavoru

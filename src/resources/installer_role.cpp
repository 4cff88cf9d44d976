#include "core/installer_role.h"

#define KAVORU_WIDEN_(text) L##text
#define KAVORU_WIDEN(text) KAVORU_WIDEN_(text)

namespace kavoru {

const char* InstallerRole() { return KAVORU_ROLE; }
const wchar_t* InstallerRoleWide() { return KAVORU_WIDEN(KAVORU_ROLE); }

}  // namespace kavoru

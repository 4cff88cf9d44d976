#include "fs/security_calls.h"

namespace kavoru {

void ResetSecurityCalls() { CurrentSecurityCalls() = RealSecurityCalls(); }

}  // namespace kavoru

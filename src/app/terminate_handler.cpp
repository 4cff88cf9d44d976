// No exception ever leaves a window procedure, a thread or the entry point, so std::terminate is
// never reached on purpose. Replacing the runtime's verbose handler keeps its symbol demangler and
// the formatted-printing code it needs (about 60 KB) out of the installer.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

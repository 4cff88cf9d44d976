#include "ui/window_seams.h"

namespace kavoru {

void ResetSeams() { Seams() = RealWindowSeams(); }

}  // namespace kavoru

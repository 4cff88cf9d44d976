#include "core/decimal_text.h"

namespace kavoru {

std::string DecimalText(std::uint64_t value) { return std::to_string(value); }

}  // namespace kavoru

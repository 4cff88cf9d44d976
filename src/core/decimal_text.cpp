#include "core/decimal_text.h"

namespace kavoru {

std::string DecimalText(std::uint64_t value) { return std::to_string(value); }

std::string SignedDecimalText(std::int64_t value) {
    // The magnitude in unsigned arithmetic, where negating is defined for the most negative value too.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    return value < 0 ? "-" + DecimalText(0 - magnitude) : DecimalText(magnitude);
}

}  // namespace kavoru

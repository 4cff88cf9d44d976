#pragma once
// Decimal digits of a count, an exit or error code, a process or handle value, or a number read
// from the gateway. Two functions for them all: each std::to_string overload is inline code of its
// own, and every one used would be carried by the installer.
#include <cstdint>
#include <string>

namespace kavoru {

std::string DecimalText(std::uint64_t value);
// With a leading '-' for a negative value.
std::string SignedDecimalText(std::int64_t value);

}  // namespace kavoru

/*
 * Turns text and rectangles into fields for the driver's tab-separated output, and parses numeric
 * arguments into integers.
 */
#include "window-driver/driver_text.h"

#include <stdexcept>

#include "core/text_conversion.h"

namespace kavoru::driver {

std::string EscapeField(std::wstring_view text) {
    std::string escaped;
    // Escaping after the UTF-8 conversion works byte by byte, since bytes of multi-byte characters
    // are 0x80 or above and never match these ASCII cases.
    for (char c : WideToUtf8(text)) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string FormatRect(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

long long ParseNumber(std::wstring_view text) {
    const bool negative = !text.empty() && text.front() == L'-';
    if (negative) text.remove_prefix(1);
    int base = 10;
    // The sign is already gone, so "-0x10" gives base 16, digits "10" and the result -16. A bare
    // "0x" is too short for this branch, stays decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // An empty string and a lone "-" both end here.
    if (text.empty() || text.size() > 16) throw std::runtime_error("not a number: " + WideToUtf8(text));
    long long value = 0;
    for (wchar_t c : text) {
        int digit;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        else throw std::runtime_error("not a number: " + WideToUtf8(text));
        value = value * base + digit;
    }
    return negative ? -value : value;
}

}  // namespace kavoru::driver

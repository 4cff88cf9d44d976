#pragma once
// Text rules of the driver's output: one record per line, fields separated by tabs, UTF-8.
#include <windows.h>

#include <string>
#include <string_view>

namespace kavoru::driver {

// Backslash, tab, line feed and carriage return become \\, \t, \n and \r, so a field never
// breaks a line or a column.
std::string EscapeField(std::wstring_view text);

// "l,t,r,b"
std::string FormatRect(const RECT& rect);

// Decimal, or hexadecimal with a 0x prefix; a leading minus is allowed. Throws on anything else.
long long ParseNumber(std::wstring_view text);

}  // namespace kavoru::driver

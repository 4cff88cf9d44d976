#pragma once
// Lenient UTF-8 <-> UTF-16 conversion: invalid input is replaced, never refused. Only the JSON
// reader validates UTF-8 strictly, and it does so itself.
#include <string>
#include <string_view>

namespace kavoru {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace kavoru

#include "core/failure.h"

#include <stdexcept>

#include "core/decimal_text.h"

namespace kavoru {

std::string FormatWindowsError(const char* context, DWORD code) {
    return std::string(context) + " (Windows error " + DecimalText(code) + ")";
}

void RaiseWindowsError(const char* context) {
    const DWORD code = ::GetLastError();
    throw std::runtime_error(FormatWindowsError(context, code));
}

void RaiseWindowsErrorCode(DWORD code, const char* context) {
    ::SetLastError(code);
    RaiseWindowsError(context);
}

std::string FailureLine(std::string_view message) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string line = "Kavoru installer failed: ";
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line.push_back(kHexDigits[c >> 4]);
            line.push_back(kHexDigits[c & 0x0F]);
        } else if (message.substr(i, 2) == "\xC2\x85") {
            line += "\\u0085";
            ++i;
        } else if (message.substr(i, 3) == "\xE2\x80\xA8" || message.substr(i, 3) == "\xE2\x80\xA9") {
            line += message[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    line.push_back('\n');
    return line;
}

void Fail(const char* message) { throw std::runtime_error(message); }

}  // namespace kavoru

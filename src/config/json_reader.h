#pragma once
// The strict reader for what the gateway program prints. It accepts a narrow dialect (integers
// only, four whitespace bytes, no duplicate keys, no NUL, well-formed UTF-8, at most 16 nested
// containers) and refuses everything else with one line of English; it never repairs input and
// never returns a partial tree. The unattended mode's settings file is read with it too, and its
// failures then speak of that file.
#include <string_view>

#include "config/json_value.h"

namespace kavoru {

// The failure texts that name the kind of document; the others ("Invalid JSON escape", ...) are
// the same for every document.
struct JsonDocumentTexts {
    const char* empty;          // end of the text where a value must start
    const char* truncated;      // end of the text inside a value or an unclosed container
    const char* invalid;        // an expected byte missing, or a byte that starts no value
    const char* nesting;        // a value inside more than 16 containers
    const char* duplicateKey;
    const char* invalidObject;  // neither "," nor "}" after a member
    const char* invalidArray;   // neither "," nor "]" after an item
    const char* trailingData;   // more after the document
};

inline constexpr JsonDocumentTexts kGatewayResponseTexts = {
    "Empty gateway response",
    "Truncated gateway configuration response",
    "Invalid gateway configuration response",
    "Gateway response nesting exceeds its limit",
    "Duplicate gateway response key",
    "Invalid gateway response object",
    "Invalid gateway response array",
    "Unexpected gateway response data",
};

// Parses one complete document from the raw bytes (no byte-order mark handling). Throws
// std::runtime_error with the reader's failure text.
JsonValue ParseJsonDocument(std::string_view text, const JsonDocumentTexts& texts);

// What the gateway program prints, and what it is sent.
inline JsonValue ParseGatewayResponse(std::string_view text) { return ParseJsonDocument(text, kGatewayResponseTexts); }

}  // namespace kavoru

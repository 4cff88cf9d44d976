#include "config/json_reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/strict_utf8.h"

namespace kavoru {
namespace {

// A value may sit inside at most this many containers.
constexpr int kMaximumNesting = 16;

[[noreturn]] void Refuse(const char* message) { throw std::runtime_error(message); }

// One parse: the text and a position into it, nothing else.
class JsonReader {
public:
    JsonReader(std::string_view text, const JsonDocumentTexts& texts) : text_(text), texts_(texts) {}

    bool AtEnd() const { return position_ >= text_.size(); }
    unsigned char Current() const { return static_cast<unsigned char>(text_[position_]); }

    void SkipWhitespace() {
        while (!AtEnd()) {
            const unsigned char byte = Current();
            if (byte != ' ' && byte != '\r' && byte != '\n' && byte != '\t') return;
            ++position_;
        }
    }

    void Expect(char expected) {
        if (AtEnd()) Refuse(texts_.truncated);
        const char actual = text_[position_++];
        if (actual != expected) Refuse(texts_.invalid);
    }

    std::uint16_t ReadHex4() {
        std::uint16_t value = 0;
        for (int digit = 0; digit < 4; ++digit) {
            if (AtEnd()) Refuse(texts_.truncated);
            const unsigned char byte = Current();
            ++position_;
            unsigned nibble = 0;
            if (byte >= '0' && byte <= '9') {
                nibble = byte - '0';
            } else if (byte >= 'a' && byte <= 'f') {
                nibble = byte - 'a' + 10;
            } else if (byte >= 'A' && byte <= 'F') {
                nibble = byte - 'A' + 10;
            } else {
                Refuse("Invalid JSON Unicode escape");
            }
            value = static_cast<std::uint16_t>((value << 4) | nibble);
        }
        return value;
    }

    // Decodes into `out` directly: the gateway program reads requests that carry a password, and
    // a string that grew by reallocation would leave earlier copies behind in freed memory.
    void ParseString(std::string& out) {
        Expect('"');
        out.clear();
        out.reserve(RawLengthOfString());
        for (;;) {
            if (AtEnd()) Refuse(texts_.truncated);
            const unsigned char byte = Current();
            ++position_;
            if (byte == '"') break;
            if (byte < 0x20) Refuse("Invalid JSON control character");
            if (byte != '\\') {
                out.push_back(static_cast<char>(byte));
                continue;
            }
            if (AtEnd()) Refuse(texts_.truncated);
            const unsigned char escape = Current();
            ++position_;
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '/': out.push_back('/'); break;
                case '\\': out.push_back('\\'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': AppendUnicodeEscape(out); break;
                default: Refuse("Invalid JSON escape");
            }
        }
        if (out.find('\0') != std::string::npos) Refuse("Invalid JSON NUL character");
        if (!IsWellFormedUtf8(out)) Refuse("Invalid JSON UTF8");
    }

    JsonValue ParseValue(int depth) {
        if (depth > kMaximumNesting) Refuse(texts_.nesting);
        SkipWhitespace();
        if (AtEnd()) Refuse(texts_.empty);
        const unsigned char byte = Current();
        if (byte == '"') {
            JsonValue node = MakeString({});
            ParseString(node.text);
            return node;
        }
        if (byte == '{') return ParseObject(depth);
        if (byte == '[') return ParseArray(depth);
        if (ConsumeLiteral("true")) return MakeBoolean(true);
        if (ConsumeLiteral("false")) return MakeBoolean(false);
        if (ConsumeLiteral("null")) return MakeNull();
        if (byte == '-' || (byte >= '0' && byte <= '9')) return ParseInteger();
        Refuse(texts_.invalid);
    }

private:
    // An upper bound of the decoded length: the raw bytes up to the closing quote (an escape
    // never decodes to more bytes than it occupies). Position is just after the opening quote.
    std::size_t RawLengthOfString() const {
        std::size_t at = position_;
        while (at < text_.size() && text_[at] != '"') at += text_[at] == '\\' ? 2 : 1;
        return (at < text_.size() ? at : text_.size()) - position_;
    }

    void AppendUnicodeEscape(std::string& out) {
        const std::uint16_t first = ReadHex4();
        std::uint32_t codePoint = first;
        if (first >= 0xD800 && first <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const std::uint16_t second = ReadHex4();
            if (second < 0xDC00 || second > 0xDFFF) Refuse("Invalid JSON surrogate pair");
            codePoint = 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00);
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            Refuse("Invalid JSON surrogate pair");
        }
        AppendUtf8(out, codePoint);
    }

    static void AppendUtf8(std::string& out, std::uint32_t codePoint) {
        if (codePoint < 0x80) {
            out.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }

    // No delimiter is required after a literal; whatever follows is the caller's to judge.
    bool ConsumeLiteral(std::string_view literal) {
        if (text_.substr(position_, literal.size()) != literal) return false;
        position_ += literal.size();
        return true;
    }

    JsonValue ParseInteger() {
        const std::size_t start = position_;
        if (Current() == '-') ++position_;
        const std::size_t digits = position_;
        while (!AtEnd() && Current() >= '0' && Current() <= '9') ++position_;
        const std::size_t count = position_ - digits;
        if (count == 0) Refuse("Invalid JSON integer");
        if (count > 1 && text_[digits] == '0') Refuse("Invalid JSON integer");
        std::int64_t value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + position_;
        const auto [end, error] = std::from_chars(first, last, value, 10);
        if (error != std::errc() || end != last) Refuse("JSON integer exceeds its limit");
        return MakeInteger(value);
    }

    JsonValue ParseObject(int depth) {
        ++position_;  // '{'
        JsonValue object = MakeObject();
        SkipWhitespace();
        if (!AtEnd() && Current() == '}') {
            ++position_;
            return object;
        }
        for (;;) {
            SkipWhitespace();
            std::string key;
            ParseString(key);
            SkipWhitespace();
            Expect(':');
            // The value is read completely first, so a fault inside it outranks the duplicate.
            JsonValue value = ParseValue(depth + 1);
            if (object.members.find(key) != object.members.end()) Refuse(texts_.duplicateKey);
            object.members.emplace(std::move(key), std::move(value));
            SkipWhitespace();
            if (AtEnd()) Refuse(texts_.truncated);
            const unsigned char separator = Current();
            ++position_;
            if (separator == '}') return object;
            if (separator != ',') Refuse(texts_.invalidObject);
        }
    }

    JsonValue ParseArray(int depth) {
        ++position_;  // '['
        JsonValue array = MakeArray();
        SkipWhitespace();
        if (!AtEnd() && Current() == ']') {
            ++position_;
            return array;
        }
        for (;;) {
            array.items.push_back(ParseValue(depth + 1));
            SkipWhitespace();
            if (AtEnd()) Refuse(texts_.truncated);
            const unsigned char separator = Current();
            ++position_;
            if (separator == ']') return array;
            if (separator != ',') Refuse(texts_.invalidArray);
        }
    }

    std::string_view text_;
    const JsonDocumentTexts& texts_;
    std::size_t position_ = 0;
};

}  // namespace

JsonValue ParseJsonDocument(std::string_view text, const JsonDocumentTexts& texts) {
    JsonReader reader(text, texts);
    JsonValue root = reader.ParseValue(0);
    reader.SkipWhitespace();
    if (!reader.AtEnd()) Refuse(texts.trailingData);
    return root;
}

}  // namespace kavoru

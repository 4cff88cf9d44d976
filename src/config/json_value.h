#pragma once
// The document model shared by the response reader, the request writer, the snapshot and the
// configuration form. Every node carries all six fields; those that do not belong to its kind
// stay empty or zero, so two nodes compare equal field by field.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavoru {

// The numbers are part of the contract: the writer switches on them and refuses any other.
enum class JsonKind : std::uint32_t {
    Null = 0,
    Boolean = 1,
    Integer = 2,
    String = 3,
    Object = 4,
    Array = 5,
};

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    std::uint8_t boolean = 0;
    std::int64_t integer = 0;
    std::string text;  // UTF-8 bytes
    // std::less<std::string> orders by unsigned bytes with a prefix first (char_traits<char>
    // compares as unsigned char), which is exactly the order the writer must emit.
    std::map<std::string, JsonValue> members;
    std::vector<JsonValue> items;

    // Out of line: copying or destroying a node expands into the map's and the vector's code,
    // which every file that copies a node would otherwise carry a copy of.
    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();
};

JsonValue MakeNull();
JsonValue MakeBoolean(bool flag);
JsonValue MakeInteger(std::int64_t value);
JsonValue MakeString(std::string text);
JsonValue MakeObject();
JsonValue MakeArray();

// Ordered-map subscript: the member named key, inserted as Null first when absent. Does not
// check that the node is an object; request builders only call it on objects they made.
JsonValue& MemberOrInsert(JsonValue& object, const std::string& key);

// Deep equality over all six fields.
bool Equals(const JsonValue& a, const JsonValue& b);

// Typed access for reading response trees. An absent member is always "Gateway configuration
// response is incomplete", also when the node is no object at all; a node of another kind fails
// with the accessor's own text.
const JsonValue& Member(const JsonValue& node, const std::string& key);
JsonValue& Member(JsonValue& node, const std::string& key);
std::string AsText(const JsonValue& node);
bool AsFlag(const JsonValue& node);
std::int64_t AsInteger(const JsonValue& node);

}  // namespace kavoru

#include "config/json_value.h"

#include <stdexcept>
#include <utility>

namespace kavoru {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue MakeNull() { return JsonValue{}; }

JsonValue MakeBoolean(bool flag) {
    JsonValue node;
    node.kind = JsonKind::Boolean;
    node.boolean = flag ? 1 : 0;
    return node;
}

JsonValue MakeInteger(std::int64_t value) {
    JsonValue node;
    node.kind = JsonKind::Integer;
    node.integer = value;
    return node;
}

JsonValue MakeString(std::string text) {
    JsonValue node;
    node.kind = JsonKind::String;
    node.text = std::move(text);
    return node;
}

JsonValue MakeObject() {
    JsonValue node;
    node.kind = JsonKind::Object;
    return node;
}

JsonValue MakeArray() {
    JsonValue node;
    node.kind = JsonKind::Array;
    return node;
}

JsonValue& MemberOrInsert(JsonValue& object, const std::string& key) { return object.members[key]; }

bool Equals(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.integer != b.integer || a.text != b.text) return false;
    if (a.members.size() != b.members.size() || a.items.size() != b.items.size()) return false;
    for (auto left = a.members.begin(), right = b.members.begin(); left != a.members.end(); ++left, ++right) {
        if (left->first != right->first || !Equals(left->second, right->second)) return false;
    }
    for (std::size_t index = 0; index < a.items.size(); ++index) {
        if (!Equals(a.items[index], b.items[index])) return false;
    }
    return true;
}

const JsonValue& Member(const JsonValue& node, const std::string& key) {
    if (node.kind == JsonKind::Object) {
        const auto found = node.members.find(key);
        if (found != node.members.end()) return found->second;
    }
    throw std::runtime_error("Gateway configuration response is incomplete");
}

JsonValue& Member(JsonValue& node, const std::string& key) {
    return const_cast<JsonValue&>(Member(static_cast<const JsonValue&>(node), key));
}

std::string AsText(const JsonValue& node) {
    if (node.kind != JsonKind::String) throw std::runtime_error("Invalid gateway configuration string");
    return node.text;
}

bool AsFlag(const JsonValue& node) {
    if (node.kind != JsonKind::Boolean) throw std::runtime_error("Invalid gateway configuration flag");
    return node.boolean != 0;
}

std::int64_t AsInteger(const JsonValue& node) {
    if (node.kind != JsonKind::Integer) throw std::runtime_error("Invalid gateway configuration number");
    return node.integer;
}

}  // namespace kavoru

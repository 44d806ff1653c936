#pragma once
// One JSON type for the whole core: config objects keep their key order.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace vesko {

using Json = nlohmann::ordered_json;

// Parses without throwing; returns a discarded value on bad input.
Json parse_json(std::string_view text);

// True for a JSON object (not null, not a list).
inline bool is_plain_object(const Json& v) { return v.is_object(); }

// Member lookup that never throws or inserts: nullptr when `v` is not an
// object or lacks the key.
const Json* member(const Json& v, std::string_view key);

// Nested lookup along a key path, nullptr when any step is missing.
const Json* member_path(const Json& v, std::initializer_list<std::string_view> keys);

// JavaScript's `a ?? b` for a looked-up member: the member unless it is
// absent or null.
const Json& value_or(const Json* v, const Json& fallback);

// JavaScript truthiness of a JSON value (absent counts as false).
bool truthy(const Json* v);

// The number as a double, or `fallback` when it is not a number.
double number_or(const Json* v, double fallback);

}  // namespace vesko

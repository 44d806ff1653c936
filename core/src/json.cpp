/*
 * Parses JSON with numbers normalised to what JavaScript would read, and reads members through
 * possibly null pointers so that lookups chain. member_path walks keys with member, and value_or,
 * truthy and number_or turn the result into a value or a fall-back.
 */
#include "vesko/json.hpp"

#include <cmath>
#include <cstdint>

namespace vesko {

namespace {

constexpr double kTwo53 = 9007199254740992.0;
constexpr std::uint64_t kMaxSafe = 9007199254740992ull;  // 2^53

// Numbers as JavaScript reads them: 1.0 and 1e2 are the integers 1 and 100,
// -0.0 is 0, and integers beyond 2^53 lose their low digits. Native tools
// then see the same values as the pages, whatever spelling a file uses.
void normalise_number(Json& v) {
  // An integral float of magnitude 2^53 or more stays a float.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == std::trunc(d) && std::fabs(d) < kTwo53) v = static_cast<std::int64_t>(d);
  } else if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > kMaxSafe) v = static_cast<double>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i > static_cast<std::int64_t>(kMaxSafe) || i < -static_cast<std::int64_t>(kMaxSafe))
      v = static_cast<double>(i);
  }
}

}  // namespace

Json parse_json(std::string_view text) {
  // The callback sees every finished value, but only numbers are changed. With exceptions off,
  // malformed text gives a discarded value instead of throwing.
  return Json::parse(
      text.begin(), text.end(),
      [](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::value) normalise_number(parsed);
        return true;
      },
      false);
}

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// An empty key list gives v itself.
const Json* member_path(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* cur = &v;
  for (auto key : keys) {
    cur = member(*cur, key);
    if (!cur) return nullptr;
  }
  return cur;
}

// An explicit null falls back too.
const Json& value_or(const Json* v, const Json& fallback) {
  return (v && !v->is_null()) ? *v : fallback;
}

// Follows JavaScript truthiness: NaN, zero and the empty text are false, while objects and lists
// are true even when empty.
bool truthy(const Json* v) {
  if (!v) return false;
  switch (v->type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v->get<bool>();
    case Json::value_t::string: return !v->get_ref<const std::string&>().empty();
    case Json::value_t::number_integer: return v->get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v->get<std::uint64_t>() != 0;
    case Json::value_t::number_float: {
      double d = v->get<double>();
      return d == d && d != 0.0;
    }
    default: return true;  // objects, lists, binary
  }
}

// A text made of digits is not converted.
double number_or(const Json* v, double fallback) {
  return (v && v->is_number()) ? v->get<double>() : fallback;
}

}  // namespace vesko

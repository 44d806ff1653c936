#include "vesko/json.hpp"

namespace vesko {

Json parse_json(std::string_view text) {
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const Json* member_path(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* cur = &v;
  for (auto key : keys) {
    cur = member(*cur, key);
    if (!cur) return nullptr;
  }
  return cur;
}

const Json& value_or(const Json* v, const Json& fallback) {
  return (v && !v->is_null()) ? *v : fallback;
}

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

double number_or(const Json* v, double fallback) {
  return (v && v->is_number()) ? v->get<double>() : fallback;
}

}  // namespace vesko

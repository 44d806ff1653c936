// The C ABI of core.wasm. Records cross as UTF-8 JSON text: the caller copies
// its input into memory from vesko_alloc, and every operation returns a block
// [uint32 status][uint32 length][bytes] (little-endian) from malloc that the
// caller releases with vesko_free. Status 0: the bytes are the result; status
// 1: they are {"error": "..."}. The flag keeps a merged record that happens to
// hold an "error" key apart from a failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "vesko/json.hpp"
#include "vesko/merge.hpp"
#include "vesko/text.hpp"
#include "vesko/world.hpp"

#define VESKO_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

using vesko::Json;

enum Status : std::uint32_t { kOk = 0, kError = 1 };

// Null only when malloc fails; the caller reports that as an error.
std::uint8_t* result_block(Status status, const std::string& text) {
  std::uint32_t header[2] = {status, static_cast<std::uint32_t>(text.size())};
  auto* block = static_cast<std::uint8_t*>(std::malloc(sizeof header + text.size()));
  if (!block) return nullptr;
  std::memcpy(block, header, sizeof header);  // wasm32 is little-endian
  std::memcpy(block + sizeof header, text.data(), text.size());
  return block;
}

std::uint8_t* error_block(std::string_view message) {
  Json error = Json::object();
  error["error"] = message;
  return result_block(kError, error.dump());
}

// An operation's answer: a value, or the message of a failure.
struct Outcome {
  Json value;
  std::string error;
};

Outcome success(Json value) { return {std::move(value), std::string()}; }
Outcome failure(std::string message) { return {Json(), std::move(message)}; }

// Copying, merging and dumping recurse once per level; this bound keeps them
// far inside the module's stack, where an overflow would trap.
constexpr int kMaxDepth = 512;

// Parses the request and hands it to `op` when it is a JSON object.
template <typename Op>
std::uint8_t* run(const char* text, std::uint32_t length, Op op) {
  if (!text && length != 0) return error_block("input pointer is null");
  std::string_view view(text ? text : "", length);
  bool too_deep = false;
  auto guard = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  Json input = Json::parse(view.begin(), view.end(), guard, false);
  if (too_deep) return error_block("input is nested more than " + std::to_string(kMaxDepth) + " levels deep");
  if (input.is_discarded()) return error_block("input is not valid JSON");
  if (!input.is_object()) return error_block("input must be a JSON object");
  Outcome out = op(input);
  if (!out.error.empty()) return error_block(out.error);
  // Strings come from the parser, which checks UTF-8; `replace` only makes
  // sure a slip could never abort the module.
  return result_block(kOk, out.value.dump(2, ' ', false, Json::error_handler_t::replace));
}

const Json* non_null(const Json* v) { return (v && !v->is_null()) ? v : nullptr; }

}  // namespace

VESKO_EXPORT("vesko_alloc") void* vesko_alloc(std::uint32_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

VESKO_EXPORT("vesko_free") void vesko_free(void* ptr) { std::free(ptr); }

// {"files": [paths], "data": {path: value}} -> world model.
VESKO_EXPORT("vesko_world_build") std::uint8_t* vesko_world_build(const char* text, std::uint32_t length) {
  return run(text, length, [](const Json& input) -> Outcome {
    return success(vesko::to_json(vesko::build_world(vesko::config_files_from_json(input))));
  });
}

// {"files", "data", "system": slug} -> planet records, or null for an unknown system.
VESKO_EXPORT("vesko_planet_records") std::uint8_t* vesko_planet_records(const char* text, std::uint32_t length) {
  return run(text, length, [](const Json& input) -> Outcome {
    const Json* slug = vesko::member(input, "system");
    if (!slug || !slug->is_string()) return failure("system must be a string");
    auto files = vesko::config_files_from_json(input);
    auto world = vesko::build_world(files);
    for (const auto& system : world.systems) {
      if (system.slug != slug->get_ref<const std::string&>()) continue;
      Json out = Json::array();
      for (const auto& planet : vesko::load_planets(system, files)) out.push_back(vesko::to_json(planet));
      return success(std::move(out));
    }
    return success(Json());
  });
}

// {"planet": file or null, "preset": preset or null} -> effective planet config.
VESKO_EXPORT("vesko_effective_planet") std::uint8_t* vesko_effective_planet(const char* text, std::uint32_t length) {
  return run(text, length, [](const Json& input) -> Outcome {
    return success(vesko::effective_planet(non_null(vesko::member(input, "planet")),
                                           non_null(vesko::member(input, "preset"))));
  });
}

// {"base", "overlay"} -> merged value.
VESKO_EXPORT("vesko_deep_merge") std::uint8_t* vesko_deep_merge(const char* text, std::uint32_t length) {
  return run(text, length, [](const Json& input) -> Outcome {
    const Json* base = vesko::member(input, "base");
    const Json* overlay = vesko::member(input, "overlay");
    return success(vesko::deep_merge(base ? *base : Json(), overlay ? *overlay : Json()));
  });
}

// {"slug"} -> title text as a JSON string.
VESKO_EXPORT("vesko_display_name") std::uint8_t* vesko_display_name(const char* text, std::uint32_t length) {
  return run(text, length, [](const Json& input) -> Outcome {
    const Json* slug = vesko::member(input, "slug");
    if (!slug || !slug->is_string()) return failure("slug must be a string");
    return success(Json(vesko::display_name(slug->get_ref<const std::string&>())));
  });
}

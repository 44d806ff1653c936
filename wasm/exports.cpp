// The C ABI of core.wasm. Records cross as UTF-8 JSON text: the caller copies
// its input into memory from vesko_alloc, and every operation returns a block
// [uint32 status][uint32 length][bytes] (little-endian) from malloc that the
// caller releases with vesko_free. Status 0: the bytes are the result; status
// 1: they are {"error": "..."}. The flag keeps a merged record that happens to
// hold an "error" key apart from a failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vesko/json.hpp"
#include "vesko/merge.hpp"
#include "vesko/surface/planet.hpp"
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
// The request object, or why there is none.
std::string parse_request(const char* text, std::uint32_t length, Json& input) {
  if (!text && length != 0) return "input pointer is null";
  std::string_view view(text ? text : "", length);
  bool too_deep = false;
  auto guard = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  input = Json::parse(view.begin(), view.end(), guard, false);
  if (too_deep) return "input is nested more than " + std::to_string(kMaxDepth) + " levels deep";
  if (input.is_discarded()) return "input is not valid JSON";
  if (!input.is_object()) return "input must be a JSON object";
  return "";
}

template <typename Op>
std::uint8_t* run(const char* text, std::uint32_t length, Op op) {
  Json input;
  if (std::string error = parse_request(text, length, input); !error.empty()) return error_block(error);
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

namespace {

// The planet model's block: eight little-endian uint32 — status, then the
// offset and length of the JSON text, then the offsets of the terrain bytes,
// the border hint bytes (0 when the raster has none), the region ids and the
// sector indices (int16, 2-aligned), then the cell count h * w. Status 1
// carries only {"error": ...} as the JSON text.
constexpr std::size_t kPlanetHeaderWords = 8;

std::size_t align_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

std::uint8_t* planet_block(const vesko::surface::PlanetModel& model) {
  const std::string text = vesko::surface::to_json(model).dump(2, ' ', false, Json::error_handler_t::replace);
  const std::size_t cells = model.raster.terrain.size();
  const bool hint = model.raster.borderHint.size() == cells && cells > 0;
  const std::size_t json_at = kPlanetHeaderWords * 4;
  const std::size_t terrain_at = align_up(json_at + text.size(), 4);
  const std::size_t hint_at = terrain_at + cells;
  const std::size_t region_at = align_up(hint_at + (hint ? cells : 0), 2);
  const std::size_t sector_at = region_at + 2 * cells;
  const std::size_t total = sector_at + 2 * cells;
  auto* block = static_cast<std::uint8_t*>(std::calloc(total, 1));
  if (!block) return nullptr;
  const std::uint32_t header[kPlanetHeaderWords] = {
      kOk,
      static_cast<std::uint32_t>(json_at),
      static_cast<std::uint32_t>(text.size()),
      static_cast<std::uint32_t>(terrain_at),
      static_cast<std::uint32_t>(hint ? hint_at : 0),
      static_cast<std::uint32_t>(region_at),
      static_cast<std::uint32_t>(sector_at),
      static_cast<std::uint32_t>(cells)};
  std::memcpy(block, header, sizeof header);
  std::memcpy(block + json_at, text.data(), text.size());
  std::memcpy(block + terrain_at, model.raster.terrain.data(), cells);
  if (hint) std::memcpy(block + hint_at, model.raster.borderHint.data(), cells);
  std::memcpy(block + region_at, model.regionId.data(), 2 * cells);
  std::memcpy(block + sector_at, model.sectorIndex.data(), 2 * cells);
  return block;
}

std::uint8_t* planet_error_block(std::string_view message) {
  Json error = Json::object();
  error["error"] = message;
  const std::string text = error.dump();
  const std::size_t json_at = kPlanetHeaderWords * 4;
  auto* block = static_cast<std::uint8_t*>(std::calloc(json_at + text.size(), 1));
  if (!block) return nullptr;
  const std::uint32_t header[kPlanetHeaderWords] = {
      kError, static_cast<std::uint32_t>(json_at), static_cast<std::uint32_t>(text.size()), 0, 0, 0, 0, 0};
  std::memcpy(block, header, sizeof header);
  std::memcpy(block + json_at, text.data(), text.size());
  return block;
}

}  // namespace

// {"config": effective planet, "slug", "h", "w", "image": {"width", "height"}
// or null, "imageError": text} plus the image's RGBA bytes -> planet model.
VESKO_EXPORT("vesko_planet_model")
std::uint8_t* vesko_planet_model(const char* text, std::uint32_t length, const std::uint8_t* rgba,
                                 std::uint32_t rgba_length) {
  Json input;
  if (std::string error = parse_request(text, length, input); !error.empty()) return planet_error_block(error);
  const Json* config = vesko::member(input, "config");
  const Json* slug = vesko::member(input, "slug");
  if (!config || !config->is_object()) return planet_error_block("config must be an object");
  if (!slug || !slug->is_string()) return planet_error_block("slug must be a string");
  const double h = vesko::number_or(vesko::member(input, "h"), 0);
  const double w = vesko::number_or(vesko::member(input, "w"), 0);
  // The bound comes before the casts, so they only see values an int holds.
  if (!(h >= 1 && w >= 1) || h * w > vesko::surface::kMaxRasterCells || h != static_cast<int>(h) ||
      w != static_cast<int>(w))
    return planet_error_block("h and w must be whole numbers of at least 1 and at most " +
                              std::to_string(static_cast<long long>(vesko::surface::kMaxRasterCells)) + " cells");

  vesko::surface::PlanetInputs in;
  in.config = *config;
  in.slug = slug->get_ref<const std::string&>();
  in.h = static_cast<int>(h);
  in.w = static_cast<int>(w);
  const Json* error = vesko::member(input, "imageError");
  if (error && error->is_string()) in.imageError = error->get_ref<const std::string&>();
  const Json* image = vesko::member(input, "image");
  if (image && image->is_object()) {
    const double iw = vesko::number_or(vesko::member(*image, "width"), 0);
    const double ih = vesko::number_or(vesko::member(*image, "height"), 0);
    if (!(iw >= 1 && ih >= 1) || iw * ih * 4 != static_cast<double>(rgba_length) || iw != static_cast<int>(iw) ||
        ih != static_cast<int>(ih) || !rgba)
      return planet_error_block("image width and height do not match the RGBA bytes");
    in.image = vesko::surface::RgbaImage{static_cast<int>(iw), static_cast<int>(ih), rgba};
  }
  return planet_block(vesko::surface::build_planet_model(in));
}

/*
 * Reads the terrain generation settings from a JSON object into TerrainSettings. Each field falls
 * back to the default already in the struct, or to a fixed value, when its member is missing or
 * has the wrong shape. A range must be an array of exactly two numbers. Some counts accept either
 * a range to draw from or a plain number. The default island count depends on the land mode, so
 * the mode is read before the islands.
 */
#include "vesko/surface/terrain_settings.hpp"

#include <cmath>
#include <string>

namespace vesko::surface {

namespace {

std::optional<NumberRange> range_of(const Json* v) {
  // The array must hold exactly two numbers. Their order is not checked, so lo may exceed hi.
  if (!v || !v->is_array() || v->size() != 2) return std::nullopt;
  const Json& lo = v->front();
  const Json& hi = v->back();
  if (!lo.is_number() || !hi.is_number()) return std::nullopt;
  return NumberRange{lo.get<double>(), hi.get<double>()};
}

NumberRange range_or(const Json* v, NumberRange fallback) { return range_of(v).value_or(fallback); }

// A range is drawn, a plain number is taken as it is; anything else falls back.
CountSetting count_or(const Json* v, CountSetting fallback) {
  // A range means the count is drawn from it; a number means a fixed count.
  if (auto r = range_of(v)) return {true, *r, 0};
  if (v && v->is_number()) return {false, {0, 0}, v->get<double>()};
  return fallback;
}

LandMode mode_of(const Json* v) {
  // Any missing, non-string or unknown mode becomes Continent.
  if (!v || !v->is_string()) return LandMode::Continent;
  const auto& text = v->get_ref<const std::string&>();
  if (text == "whole") return LandMode::Whole;
  if (text == "bands") return LandMode::Bands;
  if (text == "archipelago") return LandMode::Archipelago;
  return LandMode::Continent;
}

// Block sizes are whole cells; beyond a few thousand every raster is one block.
int chunk_of(const Json* v) {
  const double c = std::floor(number_or(v, 6));
  // The floor of the value is used. Values below 1, and NaN, give 1, and the result is capped at
  // 65536: for example 6.9 gives 6.
  if (!(c >= 1)) return 1;
  return c > 65536 ? 65536 : static_cast<int>(c);
}

}  // namespace

int loop_count(double n) {
  // Zero, negative and NaN counts give no loops. Fractions round up, so 2.1 gives 3, and the
  // result is capped at kMaxFeatureCount.
  if (!(n > 0)) return 0;
  return n >= kMaxFeatureCount ? kMaxFeatureCount : static_cast<int>(std::ceil(n));
}

TerrainSettings read_terrain_settings(const Json& generation) {
  TerrainSettings s;
  s.mode = mode_of(member_path(generation, {"land", "mode"}));
  s.chunk = chunk_of(member_path(generation, {"land", "chunk"}));
  s.fraction = range_or(member_path(generation, {"land", "fraction"}), s.fraction);
  // Bands defaults to 5 to 9 islands and every other mode to 10 to 18.
  const NumberRange islands = s.mode == LandMode::Bands ? NumberRange{5, 9} : NumberRange{10, 18};
  s.islands = range_or(member_path(generation, {"land", "islands"}), islands);
  s.island_radius = range_or(member_path(generation, {"land", "island_radius"}), s.island_radius);
  // craters stays empty unless a valid range is given.
  s.craters = range_of(member(generation, "craters"));
  s.crater_radius = range_or(member(generation, "crater_radius"), s.crater_radius);
  s.mountain_ranges = count_or(member(generation, "mountain_ranges"), s.mountain_ranges);
  s.lakes = range_or(member(generation, "lakes"), s.lakes);
  s.lake_radius = range_or(member(generation, "lake_radius"), s.lake_radius);
  s.seas = number_or(member(generation, "seas"), 0);
  s.sea_radius = range_or(member(generation, "sea_radius"), s.sea_radius);
  s.vegetation = number_or(member(generation, "vegetation"), 0);
  s.cities = number_or(member(generation, "cities"), 0);
  s.poi = range_or(member(generation, "poi"), s.poi);
  s.threat_chance = number_or(member(generation, "threat_chance"), 0);
  const Json* zones = member(generation, "threat_zones");
  // Threat count and radius are read only when threat_zones is an object; otherwise they keep
  // their defaults.
  s.threat_zones = zones && zones->is_object();
  if (s.threat_zones) {
    s.threat_count = count_or(member(*zones, "count"), s.threat_count);
    s.threat_radius = range_or(member(*zones, "radius"), s.threat_radius);
  }
  return s;
}

}  // namespace vesko::surface

/*
 * Resolves the colour used to draw each terrain class. planet_colors starts from the galaxy colour
 * table and overlays each planet colour that is either an RGB triple or the name of an entry in
 * the galaxy's vegetation variants. terrain_palette then reads one colour per class from the
 * merged table, with water sharing the ocean colour.
 */
#include "vesko/surface/palette.hpp"

#include <algorithm>
#include <cmath>


namespace vesko::surface {

namespace {

bool is_colour(const Json& v) {
  return v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const Json& c) { return c.is_number(); });
}

// A channel clamped to 0..255 and rounded half up; a colour that is not a
// triple draws black rather than failing the picture.
Rgb to_rgb(const Json* v) {
  Rgb out{0, 0, 0};
  if (!v || !is_colour(*v)) return out;
  for (int i = 0; i < 3; ++i) {
    const double c = (*v)[static_cast<std::size_t>(i)].get<double>();
    // Examples: 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::floor(std::clamp(c, 0.0, 255.0) + 0.5));
  }
  return out;
}

}  // namespace

Json planet_colors(const Json& galaxy, const Json& planet_config) {
  const Json* base = member(galaxy, "colors");
  Json colors = base && base->is_object() ? *base : Json::object();
  const Json* own = member(planet_config, "colors");
  if (!own || !own->is_object()) return colors;
  const Json* variants = member(galaxy, "vegetation_variants");
  for (auto it = own->begin(); it != own->end(); ++it) {
    if (is_colour(it.value())) {
      colors[it.key()] = it.value();
    } else if (it.value().is_string() && variants && variants->is_object()) {
      const Json* variant = member(*variants, it.value().get_ref<const std::string&>());
      // A string naming no known variant, or a value of any other shape, leaves the galaxy colour
      // in place.
      if (variant) colors[it.key()] = *variant;
    }
  }
  return colors;
}

TerrainPalette terrain_palette(const Json& galaxy, const Json& planet_config) {
  const Json colors = planet_colors(galaxy, planet_config);
  auto pick = [&colors](const char* key) { return to_rgb(member(colors, key)); };
  TerrainPalette p{};
  p[OCEAN] = pick("ocean");
  p[WATER] = pick("ocean");
  p[LAND] = pick("land");
  p[MOUNTAIN] = pick("mountain");
  p[VEGETATION] = pick("vegetation");
  p[ROAD] = pick("road");
  p[CITY] = pick("city_marker");
  p[POI] = pick("poi");
  p[THREAT] = pick("threat");
  return p;
}

}  // namespace vesko::surface

/*
 * Builds the effective galaxy, system and planet configs by layering config files over built-in
 * defaults with deep_merge. Each defaults object is parsed once, on first use, and shared by
 * reference. A missing or non-object file counts as an empty object, so the defaults come through
 * unchanged. Planets take the defaults, then the biome preset, then the file, and a moon's orbit
 * is rebuilt from its file alone.
 */
#include "vesko/merge.hpp"

#include <string>

namespace vesko {

// Matches exactly "_comment", or any key ending in "_note", including "_note" itself.
bool is_comment_key(std::string_view key) {
  constexpr std::string_view note = "_note";
  return key == "_comment" ||
         (key.size() >= note.size() && key.substr(key.size() - note.size()) == note);
}

Json deep_merge(const Json& base, const Json& overlay) {
  // A non-object overlay, even null or a list, leaves the base untouched. A non-object base is
  // replaced by an empty object.
  if (!overlay.is_object()) return base;
  Json result = base.is_object() ? base : Json::object();
  for (auto it = overlay.begin(); it != overlay.end(); ++it) {
    if (is_comment_key(it.key())) continue;
    auto cur = result.find(it.key());
    // Recursion happens only when both sides are objects; lists, texts and explicit nulls from the
    // overlay replace the base value whole. Example: {"a":{"x":1,"y":2}} under {"a":{"y":3}} gives
    // {"a":{"x":1,"y":3}}.
    if (cur != result.end() && cur->is_object() && it->is_object()) {
      *cur = deep_merge(*cur, *it);
    } else if (cur != result.end()) {
      *cur = *it;
    } else {
      // A new key takes the overlay value as it is, so comment keys nested inside it stay; they
      // are dropped only at levels that are merged.
      result[it.key()] = *it;
    }
  }
  return result;
}

const Json& galaxy_defaults() {
  // Parsed on the first call; later calls return the same object.
  static const Json defaults = parse_json(R"({
    "planet_name": "Sunaya",
    "raster_height": 360,
    "raster_width": 720,
    "galaxy_shape": {"shell_min_radius": 0.85, "shell_max_radius": 1.15, "lumpiness": 0.15, "layout_seed": 11},
    "system_vividness": 0.5,
    "nebula": {"intensity": 1, "density": 1, "scale": 1, "radius": 4.2, "dust": 0.6, "seed": 7,
               "drift": 0.008, "color_a": [60,100,220], "color_b": [150,70,190], "color_c": [225,110,110]},
    "colors": {"background": [6,10,18], "ocean": [55,58,66], "land": [185,185,190],
               "vegetation": [82,100,80], "mountain": [120,113,105], "road": [235,205,60],
               "city_marker": [230,240,244], "poi": [224,150,70], "threat": [150,60,90],
               "hover_tint": [110,180,230], "select": [255,210,90], "mark": [255,150,40],
               "rim_glow": [90,230,255]},
    "vegetation_variants": {"temperate": [82,100,80]}
  })");
  return defaults;
}

const Json& system_defaults() {
  static const Json defaults = parse_json(R"({
    "name": null, "star_color": [255,225,170], "star_radius": 24, "color": null, "pos": null,
    "lore": "", "stars": [],
    "binary": {"separation": 44, "speed": 8},
    "habitable_zone": null,
    "asteroid_belt": {"enabled": false, "inner": 200, "outer": 260, "density": 60, "name": null, "lore": ""},
    "etheridge": {"enabled": true, "mode": "auto", "bodies": 3, "name": "Etheridge Point",
                  "orbit": {"radius": 80, "speed": 5},
                  "station": {"present": false, "name": "Etheridge Station"}}
  })");
  return defaults;
}

const Json& planet_defaults() {
  // The empty "generation" object leaves every terrain setting to its reader's fall-back. A
  // "parent" given here or in a preset does not make a moon, because effective_planet checks only
  // the planet file's own parent.
  static const Json defaults = parse_json(R"({
    "name": null, "biome": "rocky", "seed": null, "size": 1, "mass": null, "parent": null,
    "dot_color": [200,200,200], "lore": "", "map_image": null,
    "stats": {
      "region": [
        {"label": "Population", "type": "population"},
        {"label": "Sectors", "type": "sectors"},
        {"label": "Primary export", "type": "choice",
         "choices": ["Helium-3", "Silicate ore", "Cultured protein", "Rare alloys", "Data crystal"]},
        {"label": "Threat level", "type": "choice",
         "choices": ["Nominal", "Elevated", "Guarded", "Unstable"]}
      ],
      "sector": [
        {"label": "Population", "type": "population"},
        {"label": "Garrison", "type": "choice", "choices": ["None", "Light", "Standard", "Fortified"]},
        {"label": "Terrain", "type": "choice",
         "choices": ["Basin", "Ridge", "Flatland", "Canyon", "Coastal"]},
        {"label": "Status", "type": "status", "colonized_value": "Colonized",
         "choices": ["Outpost", "Uncharted survey", "Autonomous zone"]},
        {"label": "Threat level", "type": "threat", "choices": ["Nominal", "Elevated", "Guarded"]}
      ]
    },
    "regions": [], "cities": [],
    "population": {"colonized": [1000, 90000], "wild": [1, 40]},
    "station": {"present": false, "orbit": {"radius": 40, "speed": 25}},
    "orbit": {"radius": 150, "speed": 6},
    "day_night": {"enabled": false, "speed": 6},
    "continent_span": {"lat": 0.375, "lon": 0.225, "center_lat": 0.5, "center_lon": 0.5},
    "terrain_costs": {"mountain": 32, "road": 28, "vegetation": 0.35, "riverbank": 14, "border_hint": 30},
    "region_size_bias": {},
    "sector_generation": {"min_sectors_per_region": 3, "background_sectors_per_region": 2,
                          "max_poi_sectors_per_region": 3, "city_radius_base": 3,
                          "city_radius_per_sqrt_blob_px": 0.55},
    "colors": {}, "generation": {},
    "lore_overrides": {"extreme_threat_cities": [], "sector_lore": {}, "stat_overrides": {}}
  })");
  return defaults;
}

// Lists, numbers, texts and null all read as an empty object.
const Json& file_or_empty(const Json* file) {
  static const Json empty = Json::object();
  return (file && file->is_object()) ? *file : empty;
}

Json effective_galaxy(const Json* galaxy_file) {
  return deep_merge(galaxy_defaults(), file_or_empty(galaxy_file));
}

Json effective_system(const Json* system_file) {
  return deep_merge(system_defaults(), file_or_empty(system_file));
}

std::string planet_biome_name(const Json* planet_file) {
  const Json* biome = member(file_or_empty(planet_file), "biome");
  // A non-text biome still names a file in the pages ("biomes/5.json"); keep
  // that reading so both sides look up the same preset.
  if (!biome || biome->is_null()) return "rocky";
  // Example: a biome of 5 reads as "5", and true reads as "true".
  if (biome->is_string()) return biome->get<std::string>();
  return biome->dump();
}

Json effective_planet(const Json* planet_file, const Json* biome_preset) {
  const Json& file = file_or_empty(planet_file);
  // Later layers win: the preset overrides the defaults, and the file overrides both.
  Json planet = deep_merge(deep_merge(planet_defaults(), file_or_empty(biome_preset)), file);
  // An empty text is not truthy, so it does not make a moon. A moon's orbit keeps only the file's
  // radius and speed, dropping whatever the defaults or preset gave, and uses 70 and 18 when the
  // file omits them or sets null.
  if (truthy(member(file, "parent"))) {
    const Json* radius = member_path(file, {"orbit", "radius"});
    const Json* speed = member_path(file, {"orbit", "speed"});
    planet["orbit"] = Json::object();
    planet["orbit"]["radius"] = value_or(radius, Json(70));
    planet["orbit"]["speed"] = value_or(speed, Json(18));
    // Any size key in the file, even null, keeps the merged value.
    if (!file.contains("size")) planet["size"] = 0.3;
  }
  return planet;
}

}  // namespace vesko

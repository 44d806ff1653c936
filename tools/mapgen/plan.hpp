#pragma once
// What the painter takes from planet.json: where regions and cities sit on
// the picture, what each region's lore says its land is like, and which
// region holds the exclusion zone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "vesko/json.hpp"

namespace vesko::mapgen {

// Weights 0..1 of the kinds of land a region's name and lore speak of.
struct Character {
  double highland = 0, forest = 0, wet = 0, volcanic = 0;
};

Character character_from_text(std::string_view text);

struct Site {
  std::string name;
  Point at;  // pixels from the top-left
};

struct RegionSite {
  Site site;
  Character character;
  double bias_px = 0;  // region_size_bias turned into a head start in pixels
};

struct MapPlan {
  int width = 0, height = 0;
  std::uint32_t seed = 0;
  double cell_px = 1;  // picture pixels per raster cell
  std::vector<RegionSite> regions;
  std::vector<Site> cities;
  int threat_region = -1;  // index into regions, -1 when there are none
};

// `raster_w` is the galaxy's raster width, which fixes the cell size.
MapPlan read_plan(const Json& planet, std::string_view slug, int width, int height, int raster_w);

}  // namespace vesko::mapgen

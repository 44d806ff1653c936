/*
 * Maps painted map colours to terrain classes. classify_pixel tests a colour against every class
 * rule at once and settles overlaps by a fixed precedence, and border_hint_pixel separately flags
 * a narrow red-dominant colour range. vote_class turns one raster cell's per-class sample counts
 * into a single class using minimum share thresholds.
 */
#include "vesko/surface/classify.hpp"

#include <algorithm>
#include <cstdlib>

namespace vesko::surface {

Terrain classify_pixel(int r, int g, int b) {
  double m = (r + g + b) / 3.0;
  bool blue_sea = b - r > 70 && b > 150 && b - g > 50;
  bool water = g > 170 && b > 170 && r < 210 && std::abs(g - b) < 45;
  bool road = r > 90 && r < 175 && g < 45 && b < 55 && r - g > 55 && r - b > 45;
  bool mountain = !blue_sea && !water && r - g > 45 && r < 225 && b < 140 && g < 190;
  bool forest = !blue_sea && !water && g > 100 && g - r > 40 && g - b > 40 && r < 150;
  bool poi = r > 195 && g > 185 && b < 110 && r - b > 110 && g - b > 100;
  bool threat = r > 120 && b > 120 && std::abs(r - b) < 45 && g < r - 55 && g < b - 55;
  bool city = std::abs(r - g) < 10 && std::abs(g - b) < 10 && std::abs(r - b) < 10 && m > 165 && m < 228;
  bool dark_sea = m < 95 && b >= r - 10 && b >= g - 10 && b - std::min(r, g) > 12;

  // Later assignments override earlier ones, so CITY wins over everything: grey (200, 200, 200)
  // also passes the water test but ends as CITY.
  Terrain t = LAND;
  if (blue_sea) t = OCEAN;
  if (water) t = WATER;
  if (forest) t = VEGETATION;
  if (mountain) t = MOUNTAIN;
  if (threat) t = THREAT;
  if (poi) t = POI;
  if (dark_sea) t = OCEAN;
  if (road) t = ROAD;
  if (city) t = CITY;
  return t;
}

bool border_hint_pixel(int r, int g, int b) {
  return r > 130 && g > 25 && g < 130 && b > 20 && b < 100 && r - g > 50 && r - b > 60;
}

const std::array<std::pair<Terrain, double>, 8>& class_share_table() {
  static const std::array<std::pair<Terrain, double>, 8> table{{
      {OCEAN, 0.5},
      {VEGETATION, 0.15},
      {MOUNTAIN, 0.12},
      {WATER, 0.08},
      {THREAT, 0.12},
      {POI, 0.05},
      {ROAD, 0.09},
      {CITY, 0.02},
  }};
  return table;
}

Terrain vote_class(const std::array<int, kTerrainClasses>& counts, int total) {
  Terrain t = LAND;
  if (total <= 0) return t;
  // Table order is the precedence: each later class that exceeds its share replaces the earlier
  // pick, so 60 ocean and 3 city samples out of 100 vote CITY, since 0.03 > 0.02.
  for (const auto& [cls, threshold] : class_share_table())
    if (static_cast<double>(counts[cls]) / total > threshold) t = cls;
  return t;
}

}  // namespace vesko::surface

/*
 * Builds the per-cell travel cost grid that region and sector growth consume. cost_map gives
 * mountain, road and vegetation cells their configured costs and every other class 1, then raises
 * each non-water cell touching water to at least the riverbank cost. add_border_costs optionally
 * raises painted border-hint cells to a floor of their own.
 */
#include "vesko/surface/costs.hpp"

#include <algorithm>

namespace vesko::surface {

namespace {
// max in double, then stored back in single precision, as a Float32Array would.
float at_least(float cost, double floor_value) {
  return static_cast<float>(std::max(static_cast<double>(cost), floor_value));
}
}  // namespace

Costs cost_map(const TerrainRaster& raster, const Json& terrain_costs) {
  const auto mountain = static_cast<float>(number_or(member(terrain_costs, "mountain"), 32));
  const auto road = static_cast<float>(number_or(member(terrain_costs, "road"), 28));
  const auto vegetation = static_cast<float>(number_or(member(terrain_costs, "vegetation"), 0.35));
  const double riverbank = number_or(member(terrain_costs, "riverbank"), 14);

  const int h = raster.h, w = raster.w;
  const std::size_t n = static_cast<std::size_t>(h) * w;
  Costs costs(n, 1.0f);
  for (std::size_t c = 0; c < n; ++c) {
    switch (raster.terrain[c]) {
      case MOUNTAIN: costs[c] = mountain; break;
      case ROAD: costs[c] = road; break;
      case VEGETATION: costs[c] = vegetation; break;
      default: break;
    }
  }
  int nb[4];
  for (std::size_t c = 0; c < n; ++c) {
    if (raster.terrain[c] == WATER) continue;
    int k = neighbours(static_cast<int>(c), h, w, nb);
    for (int q = 0; q < k; ++q) {
      if (raster.terrain[nb[q]] == WATER) {
        // A floor, not an overwrite: with the defaults, a mountain at 32 beside water stays 32
        // while vegetation at 0.35 becomes 14.
        costs[c] = at_least(costs[c], riverbank);
        break;
      }
    }
  }
  return costs;
}

void add_border_costs(Costs& costs, const TerrainRaster& raster, const Json& terrain_costs) {
  // A raster without one hint per cell leaves the costs unchanged.
  if (raster.borderHint.size() != costs.size()) return;
  const double border = number_or(member(terrain_costs, "border_hint"), 30);
  for (std::size_t c = 0; c < costs.size(); ++c)
    if (raster.borderHint[c] == 1) costs[c] = at_least(costs[c], border);
}

}  // namespace vesko::surface

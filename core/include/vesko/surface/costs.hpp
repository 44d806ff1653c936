#pragma once
// What it costs to enter each cell when land is split into regions and
// sectors. Roads are expensive on purpose: they act as borders, not corridors.
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

using Costs = std::vector<float>;  // h * w, single precision

// Per-cell entry cost from `terrain_costs` (mountain 32, road 28,
// vegetation 0.35, riverbank 14 when a key is absent or not a number).
Costs cost_map(const TerrainRaster& raster, const Json& terrain_costs);

// Raises every border-hinted cell to at least `terrain_costs.border_hint`
// (30). Regions use this; sectors do not.
void add_border_costs(Costs& costs, const TerrainRaster& raster, const Json& terrain_costs);

}  // namespace vesko::surface

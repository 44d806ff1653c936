#pragma once
// Procedural terrain for a planet without a painted map, from the
// `generation` settings of its effective config and its planet seed.
#include <cstdint>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/terrain_ops.hpp"
#include "vesko/surface/terrain_settings.hpp"

namespace vesko::surface {

// The same config, seed and size always give the same raster. The result
// has no border hint.
TerrainRaster generate_terrain(const Json& planet_config, std::uint32_t planet_seed, int h, int w);

// The generation steps in order, each with the stream it requests.
void run_terrain_steps(TerrainCanvas& canvas, const TerrainSettings& settings);

}  // namespace vesko::surface

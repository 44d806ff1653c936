#pragma once
// The colours a planet's surface is drawn in: the galaxy's `colors` with the
// planet's own `colors` laid over them, one colour per terrain class.
#include <array>
#include <cstdint>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

using Rgb = std::array<std::uint8_t, 3>;
using TerrainPalette = std::array<Rgb, kTerrainClasses>;

// The galaxy's `colors` overlaid key by key by the planet's: a colour triple
// replaces the key, a text naming a `vegetation_variants` entry replaces it
// with that entry, anything else is ignored.
Json planet_colors(const Json& galaxy, const Json& planet_config);

// Terrain class colours from planet_colors: OCEAN and WATER `ocean`, LAND
// `land`, MOUNTAIN `mountain`, VEGETATION `vegetation`, ROAD `road`, CITY
// `city_marker`, POI `poi`, THREAT `threat`.
TerrainPalette terrain_palette(const Json& galaxy, const Json& planet_config);

}  // namespace vesko::surface

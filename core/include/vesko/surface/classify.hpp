#pragma once
// Reading a painted map: the colour key of single pixels and the vote that
// turns a block of pixels into one terrain cell.
#include <array>
#include <cstdint>
#include <utility>

#include "vesko/surface/raster.hpp"

namespace vesko::surface {

Terrain classify_pixel(int r, int g, int b);
bool border_hint_pixel(int r, int g, int b);

// (class, threshold) in vote order; a later passing pair overrides.
const std::array<std::pair<Terrain, double>, 8>& class_share_table();

// The class a block takes from its per-class pixel counts.
Terrain vote_class(const std::array<int, kTerrainClasses>& counts, int total);

}  // namespace vesko::surface

#pragma once
// One main landmass from a smooth random field: the share of the sphere the
// field marks on its high or low side, whichever side is more compact.
#include "vesko/random.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/terrain_settings.hpp"

namespace vesko::surface {

// Draws the land share from `fraction`, then the field (3 octaves, base
// frequency 0.8, blocks of `block` cells). Components smaller than 0.12 of
// the largest are dropped.
Mask continent_mask(Rng& g, NumberRange fraction, int block, int h, int w);

}  // namespace vesko::surface

#pragma once
// The continent: a noisy landmass grown around the anchors, with the sea
// and inland distances every later stage measures against.
#include <cstdint>

#include "canvas.hpp"
#include "plan.hpp"
#include "vesko/random.hpp"

namespace vesko::mapgen {

struct Land {
  Grid<std::uint8_t> land;  // 1 land, 0 sea
  Grid<std::uint8_t> lake;  // enclosed sea turned into lakes
  Grid<float> inland;       // distance to the sea, 0 on sea
  Grid<float> offshore;     // distance to the land, 0 on land
};

Land shape_continent(const MapPlan& plan, const ValueNoise& noise);

// Which region's ground a pixel is, by distance to the anchors (with a
// wobble and the size biases), plus a blend of the regions' characters.
struct Territory {
  Grid<std::int16_t> owner;  // region index, -1 at sea or without regions
  Grid<Character> character;
  Grid<float> depth;        // distance to the nearest other region's ground
};

Territory divide_land(const MapPlan& plan, const Land& land, const ValueNoise& noise);

}  // namespace vesko::mapgen

#pragma once
// The ground layer: sea by depth, plains, forest, marsh and mountains.
#include "canvas.hpp"
#include "land.hpp"
#include "plan.hpp"
#include "vesko/random.hpp"

namespace vesko::mapgen {

// Sea shades by distance from the shore, plain land everywhere else.
void paint_sea_and_plains(Canvas& canvas, const Land& land, const ValueNoise& noise);

// Mountains, forest, marsh, ash fields and ponds, each where the region's
// character calls for it, kept clear around the anchors. Returns how
// mountainous each pixel is (0..1), which the rivers run away from.
Grid<float> paint_relief(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                         const ValueNoise& noise);

}  // namespace vesko::mapgen

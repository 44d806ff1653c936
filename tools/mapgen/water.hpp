#pragma once
// Rivers and the great lake: water runs from high ground to the sea along a
// drainage tree, and one lake sits on a river in the open heartland.
#include "canvas.hpp"
#include "land.hpp"
#include "plan.hpp"
#include "vesko/random.hpp"

namespace vesko::mapgen {

// Paints rivers (and a lake on one of them) over the ground. `mountain` is
// the mountainousness from the relief stage.
void paint_rivers(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                  const Grid<float>& mountain, const ValueNoise& noise);

}  // namespace vesko::mapgen

#pragma once
// Roads: every town is tied to the crossroads at its region's heart, and the
// hearts of neighbouring regions are joined through their nearest towns. A
// road is a wall when the land is split into regions, so no road cuts a
// region off from its own heart.
#include <vector>

#include "canvas.hpp"
#include "land.hpp"
#include "plan.hpp"
#include "vesko/random.hpp"

namespace vesko::mapgen {

struct Link {
  int a, b;  // indices into RoadPlan::nodes
};

struct RoadPlan {
  // Region hearts first (in region order), then the named cities, then the landmarks.
  std::vector<Point> nodes;
  std::vector<int> owner;  // region of each node's ground, -1 for none
  std::vector<Link> links;
};

RoadPlan plan_roads(const MapPlan& plan, const Territory& territory, const std::vector<Point>& landmarks);

// Lays the roads on the canvas; returns the number of links that found no way.
int paint_roads(Canvas& canvas, const Land& land, const Territory& territory, const RoadPlan& roads,
                const ValueNoise& noise, double cell_px);

}  // namespace vesko::mapgen

#pragma once
// What the game master marks on the land: the exclusion zone, towns and
// landmarks, points of interest and the red lines between regions.
#include <vector>

#include "canvas.hpp"
#include "land.hpp"
#include "plan.hpp"
#include "vesko/random.hpp"

namespace vesko::mapgen {

struct Zone {
  Point centre{-1, -1};
  double radius = 0;  // 0: no zone
};

// A hatched magenta zone deep inside the plan's threat region, away from its towns.
Zone paint_threat_zone(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                       const ValueNoise& noise);

// Sites for unnamed settlements, spread far from the named cities.
std::vector<Point> choose_landmarks(const Canvas& canvas, const MapPlan& plan, const Land& land, int count,
                                    Rng& rng);

// Red lines along region borders, only where they cross open plains and
// not within `clearance` of a town.
void paint_border_lines(Canvas& canvas, const Territory& territory, const std::vector<Point>& towns,
                        double clearance);

// One or two yellow points per region, off the roads and away from towns.
std::vector<Point> paint_points_of_interest(Canvas& canvas, const MapPlan& plan, const Land& land,
                                            const Territory& territory, const std::vector<Point>& settlements,
                                            Rng& rng);

// Grey town dots with a dark rim; named cities larger than landmarks.
void paint_town(Canvas& canvas, Point at, double radius);

}  // namespace vesko::mapgen

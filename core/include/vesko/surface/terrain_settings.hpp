#pragma once
// The `generation` settings of a planet, read once with their fall-backs. A
// value of the wrong type (a text where a range belongs, a list of three)
// reads as absent.
#include <optional>

#include "vesko/json.hpp"
#include "vesko/random.hpp"

namespace vesko::surface {

// [lo, hi] as given; integer draws include both ends.
struct NumberRange {
  double lo, hi;
};

// A count drawn from a range, or given outright (no draw).
struct CountSetting {
  bool drawn;
  NumberRange range;
  double fixed;

  double take(Rng& g) const { return drawn ? int_in_range(g, range.lo, range.hi) : fixed; }
};

enum class LandMode { Continent, Archipelago, Whole, Bands };

struct TerrainSettings {
  LandMode mode = LandMode::Continent;
  int chunk = 6;  // coastline block size in cells, at least 1
  NumberRange fraction{0.35, 0.5};
  NumberRange islands{10, 18};
  NumberRange island_radius{4, 16};
  std::optional<NumberRange> craters;
  NumberRange crater_radius{4, 13};
  CountSetting mountain_ranges{true, {4, 8}, 0};
  NumberRange lakes{0, 0};
  NumberRange lake_radius{3, 7};
  double seas = 0;
  NumberRange sea_radius{11, 20};
  double vegetation = 0;
  double cities = 0;
  NumberRange poi{0, 0};
  double threat_chance = 0;
  bool threat_zones = false;  // when set, the count below replaces the chance
  CountSetting threat_count{false, {1, 1}, 1};
  NumberRange threat_radius{5, 9};
};

TerrainSettings read_terrain_settings(const Json& generation);

// How many times a loop over a count runs: like `for (i = 0; i < n; i++)`,
// bounded so that a wild config value cannot stall a page.
int loop_count(double n);
constexpr int kMaxFeatureCount = 4096;

}  // namespace vesko::surface

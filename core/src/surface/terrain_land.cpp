// Land, craters, mountain ranges, lakes and forest: the steps that shape the
// ground before anything is built on it.
#include <algorithm>
#include <cmath>

#include "vesko/surface/terrain_continent.hpp"
#include "vesko/surface/terrain_steps.hpp"

namespace vesko::surface {

namespace {

// The second argument is ignored by all three predicates.
bool any_class(std::uint8_t, int) { return true; }
bool plain_land(std::uint8_t cls, int) { return cls == LAND; }
bool any_land(std::uint8_t cls, int) { return is_land(cls); }

void lay_bands(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  const double n = int_in_range(g, s.islands.lo, s.islands.hi);
  const std::vector<float> field = wave_field(g, 2, 0.7, s.chunk, c.h, c.w);
  // n bands over the latitudes, with the field bending each band by at most about a fraction of
  // one band.
  const double bend = vmath::pi / (2.2 * n);
  for (int i = 0; i < c.h; ++i) {
    const double phi = row_lat(i, c.h);
    // The field is constant along a block, so the sine only changes with it.
    float last = 0;
    bool land = false, known = false;
    for (int j = 0; j < c.w; ++j) {
      const std::size_t cell = static_cast<std::size_t>(i) * c.w + j;
      if (!known || field[cell] != last) {
        last = field[cell];
        // A cell is land where the sine of latitude times n plus the field bend is positive.
        land = vmath::sin(phi * n + last * bend) > 0;
        known = true;
      }
      if (land) c.terrain[cell] = LAND;
    }
  }
}

void lay_archipelago(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  const int n = loop_count(int_in_range(g, s.islands.lo, s.islands.hi));
  for (int k = 0; k < n; ++k) {
    const int cell = random_cell(g, c, any_class);
    if (cell < 0) continue;
    const double radius = int_in_range(g, s.island_radius.lo, s.island_radius.hi);
    // The predicate accepts every class, so an island overwrites whatever lies under it.
    blob(c, cell / c.w, cell % c.w, radius, LAND, g, [](std::uint8_t) { return true; });
  }
}

}  // namespace

void cover_with_land(TerrainCanvas& c) { std::fill(c.terrain.begin(), c.terrain.end(), LAND); }

void lay_land(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  switch (s.mode) {
    case LandMode::Whole: cover_with_land(c); return;
    case LandMode::Bands: lay_bands(c, s, g); return;
    case LandMode::Archipelago: lay_archipelago(c, s, g); return;
    case LandMode::Continent: break;
  }
  const Mask mask = continent_mask(g, s.fraction, s.chunk, c.h, c.w);
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) c.terrain[i] = LAND;
}

void stamp_craters(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  if (!s.craters) return;
  const NumberRange radius = s.crater_radius;
  const int n = loop_count(int_in_range(g, s.craters->lo, s.craters->hi));
  for (int k = 0; k < n; ++k) {
    const int cell = random_cell(g, c, any_land);
    if (cell < 0) continue;
    const double rho = int_in_range(g, radius.lo, radius.hi);
    // The disc reaches rho + 1 and touches only LAND cells; those with delta above rho - 1 become
    // MOUNTAIN.
    WobblyDisc disc(c.h, c.w, cell / c.w, cell % c.w, rho + 1, g, 0.08);
    disc.for_each([&](int at) { return c.terrain[at] == LAND; },
                  [&](int at, double delta) {
                    if (delta > rho - 1) c.terrain[at] = MOUNTAIN;
                  });
  }
}

void walk_mountain_ranges(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  const int ranges = loop_count(s.mountain_ranges.take(g));
  for (int k = 0; k < ranges; ++k) {
    const int start = random_cell(g, c, plain_land);
    if (start < 0) continue;
    // Row and column are kept as doubles so the walk can move by fractions of a cell.
    double r = start / c.w, col = start % c.w;
    double theta = g.next() * 6.283;
    const int steps = loop_count(int_in_range(g, 25, 60));
    const double brush = int_in_range(g, 1, 2);
    for (int step = 0; step < steps; ++step) {
      const int bi = static_cast<int>(std::floor(r + 0.5));
      const int bj = wrap_column(static_cast<long long>(std::floor(col + 0.5)), c.w);
      // is_open_ground decides which cells the brush may paint.
      blob(c, bi, bj, brush, MOUNTAIN, g, is_open_ground);
      const double phi = row_lat(r, c.h);
      theta += gaussian(g) * 0.28;
      // The row is clamped to [1, h - 2].
      r = std::min(c.h - 2.0, std::max(1.0, r + vmath::cos(theta)));
      // The column step is divided by the cosine of the latitude (at least 0.2), so it spans more
      // columns at high latitudes. Adding c.w before fmod keeps the column non-negative.
      col = std::fmod(col + vmath::sin(theta) / std::max(0.2, vmath::cos(phi)) + c.w, c.w);
    }
  }
}

void flood_lakes_and_seas(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  auto flood = [&](NumberRange radius) {
    const int cell = random_cell(g, c, plain_land);
    if (cell < 0) return;
    const double rho = int_in_range(g, radius.lo, radius.hi);
    // Only land cells are flooded.
    blob(c, cell / c.w, cell % c.w, rho, WATER, g, is_land);
  };
  const int lakes = loop_count(int_in_range(g, s.lakes.lo, s.lakes.hi));
  for (int k = 0; k < lakes; ++k) flood(s.lake_radius);
  const int seas = loop_count(s.seas);
  // Lakes are drawn before seas, from the same generator.
  for (int k = 0; k < seas; ++k) flood(s.sea_radius);
}

void grow_vegetation(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  // Only plain land reads the field, so the sea costs no sines.
  Mask plain(c.terrain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = c.terrain[i] == LAND;
  const std::vector<float> field = wave_field(g, 3, 3.2, 3, c.h, c.w, &plain);
  std::vector<float> on_land;
  for (std::size_t i = 0; i < field.size(); ++i)
    if (c.terrain[i] == LAND) on_land.push_back(field[i]);
  if (on_land.empty()) return;
  // The cut is the quantile at 1 - vegetation among plain-land field values; vegetation above 1 is
  // treated as 1.
  const float cut = quantile(std::move(on_land), 1 - std::min(1.0, s.vegetation));
  for (std::size_t i = 0; i < field.size(); ++i)
    if (c.terrain[i] == LAND && field[i] > cut) c.terrain[i] = VEGETATION;
}

}  // namespace vesko::surface

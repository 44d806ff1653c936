#pragma once
// The canvas the terrain generator paints on and the small seeded operations
// its steps share: random cells, wobbly discs and blobs, cell distances and
// quantiles. The order and number of draws of each is fixed.
#include <cmath>
#include <cstdint>
#include <vector>

#include "vesko/math.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

// Terrain being generated, all OCEAN at first, and the counter of the seeded
// streams handed to the steps (the k-th request gets stream k, from 1).
struct TerrainCanvas {
  TerrainCanvas(int h, int w, std::uint32_t seed);

  Rng next_stream();
  std::uint32_t streams_requested() const { return next_k - 1; }

  int h, w;
  std::uint32_t seed;
  std::vector<std::uint8_t> terrain;
  std::uint32_t next_k = 1;
};

// Generator of the k-th stream of a planet seed.
Rng terrain_stream(std::uint32_t planet_seed, std::uint32_t k);

// Latitude in radians of a (possibly fractional) row.
inline double row_lat(double row, int h) { return ((row + 0.5) / h - 0.5) * vmath::pi; }

inline int wrap_column(long long col, int w) {
  long long m = col % w;
  return static_cast<int>(m < 0 ? m + w : m);
}

// Up to 400 tries, each drawing a height z then a column; rows are uniform
// by area up to about 72 degrees, so the polar caps are never picked. Returns
// the first cell whose (class, index) passes `test`, or -1.
template <typename Test>
int random_cell(Rng& g, const TerrainCanvas& c, Test&& test) {
  for (int t = 0; t < 400; ++t) {
    const double z = uniform(g, -0.95, 0.95);
    const double col_draw = g.next();
    const double row = std::floor((vmath::asin(z) / vmath::pi + 0.5) * c.h);
    const int i = row > c.h - 1 ? c.h - 1 : static_cast<int>(row);
    const int j = static_cast<int>(std::floor(col_draw * c.w));
    const int cell = i * c.w + j;
    if (test(c.terrain[cell], cell)) return cell;
  }
  return -1;
}

// A disc squeezed in columns by the cosine of its centre's latitude, with a
// radius that wobbles by three sines of the angle. Making one draws its three
// phases.
class WobblyDisc {
 public:
  WobblyDisc(int h, int w, int row, int col, double radius, Rng& g, double wobble = 0.22);

  double radius_at(double theta) const;
  double squeeze() const { return squeeze_; }
  long long half_width() const { return half_; }
  int first_row() const { return row_lo_; }
  int last_row() const { return row_hi_; }

  // Calls visit(cell, delta) for every member cell row by row, offsets in
  // ascending order (an end column can come twice when the disc spans the
  // globe). `keep(cell)` is asked first; cells it refuses are skipped
  // without any geometry.
  template <typename Keep, typename Visit>
  void for_each(Keep&& keep, Visit&& visit) const {
    for (int r = row_lo_; r <= row_hi_; ++r) {
      const double dy = r - row_;
      for (long long a = -half_; a <= half_; ++a) {
        const int cell = r * w_ + wrap_column(col_ + a, w_);
        if (!keep(cell)) continue;
        const double dx = static_cast<double>(a) * squeeze_;
        const double delta = vmath::hypot(dx, dy);
        if (inside(dx, dy, delta)) visit(cell, delta);
      }
    }
  }

 private:
  bool inside(double dx, double dy, double delta) const;

  int w_, row_, col_;
  double radius_, wobble_;
  double phase_[3];
  double squeeze_;
  int row_lo_, row_hi_;
  long long half_;
  // Sure bounds of the wobbly radius: outside `outer_` and within `inner_`
  // the sines need not be evaluated.
  double inner_, outer_;
};

// Sets every disc cell whose class passes `test` to `cls` (wobble 0.22).
template <typename Test>
void blob(TerrainCanvas& c, int row, int col, double radius, std::uint8_t cls, Rng& g, Test&& test) {
  WobblyDisc disc(c.h, c.w, row, col, radius, g);
  disc.for_each([&](int cell) { return test(c.terrain[cell]); },
                [&](int cell, double) { c.terrain[cell] = cls; });
}

// (row difference)^2 + (wrapped column difference * cos of the middle
// latitude)^2, with the cosines of every possible middle row tabled.
class CellMetric {
 public:
  CellMetric(int h, int w);
  double operator()(int a, int b) const;

 private:
  int w_;
  std::vector<double> cos_mid_;  // by row sum r1 + r2
};

// The element at index floor(t * count), clamped, of the values sorted
// ascending; 0 for no values.
float quantile(std::vector<float> values, double t);

}  // namespace vesko::surface

/*
 * Supplies the shared pieces the terrain steps use: a row-major raster of terrain classes that
 * starts as all OCEAN, a numbered series of random generators derived from the planet seed, a
 * wobbly disc shape with row and column bounds worked out in advance, a squared cell distance that
 * wraps across the column seam, and a quantile picker. next_stream hands out generators in call
 * order, so the order in which steps call it decides which stream each step gets.
 */
#include "vesko/surface/terrain_ops.hpp"

#include <algorithm>
#include <limits>

namespace vesko::surface {

// Negative sizes clamp to zero, which gives a canvas with no cells.
TerrainCanvas::TerrainCanvas(int rows, int cols, std::uint32_t planet_seed)
    : h(std::max(rows, 0)), w(std::max(cols, 0)), seed(planet_seed),
      terrain(static_cast<std::size_t>(h) * w, OCEAN) {}

// Each call advances next_k, so the k-th call gets stream k and reordering the calls changes every
// later step's draws.
Rng TerrainCanvas::next_stream() { return terrain_stream(seed, next_k++); }

Rng terrain_stream(std::uint32_t planet_seed, std::uint32_t k) {
  // Unsigned arithmetic wraps modulo 2^32: stream 0 is the planet seed itself, and stream 1 adds
  // 2654435761 to it.
  return Rng(planet_seed + k * 2654435761u);
}

WobblyDisc::WobblyDisc(int h, int w, int row, int col, double radius, Rng& g, double wobble)
    : w_(w), row_(row), col_(col), radius_(radius), wobble_(wobble) {
  // Takes one draw from g for each phase, so building a disc advances g by the size of phase_.
  for (double& p : phase_) p = g.next() * 6.283;
  // Example: radius 5 and wobble 0.2 give ceil(7) = 7 rows of reach.
  const double reach = std::ceil(radius * (1 + 2 * wobble));
  // Columns narrow toward the poles by the cosine of latitude, and the 0.05 floor keeps the
  // division on the half-width line finite there.
  squeeze_ = std::max(0.05, vmath::cos(row_lat(row, h)));
  const double lo = std::max(0.0, row - reach), hi = std::min(h - 1.0, row + reach);
  // When every row the disc could reach lies off the raster, row_hi_ below row_lo_ marks an empty
  // row range.
  if (lo <= hi) {
    row_lo_ = static_cast<int>(lo);
    row_hi_ = static_cast<int>(hi);
  } else {
    row_lo_ = 0;
    row_hi_ = -1;
  }
  // Example: reach 7 at squeeze 0.5 gives 14, which is capped at 50 when w is 100, so a span never
  // wraps onto itself.
  const double half = std::min(std::floor(w / 2.0), std::ceil(reach / squeeze_));
  half_ = half >= 0 ? static_cast<long long>(half) : -1;

  // The three factors stay within 1 -/+ their amplitudes; the margin covers
  // the rounding of the product, so the shortcut never changes a decision.
  constexpr double kMargin = 1e-9;
  // Example: radius 10 and wobble 0.5 give inner_ about 2.89 and outer_ about 22.9. Other inputs
  // get -1 and infinity, so every test falls through to radius_at.
  if (radius >= 0 && wobble >= 0 && wobble <= 1) {
    inner_ = radius * (1 - wobble) * (1 - 0.6 * wobble) * (1 - 0.35 * wobble) * (1 - kMargin);
    outer_ = radius * (1 + wobble) * (1 + 0.6 * wobble) * (1 + 0.35 * wobble) * (1 + kMargin);
  } else {
    inner_ = -1;
    outer_ = std::numeric_limits<double>::infinity();
  }
}

double WobblyDisc::radius_at(double theta) const {
  return radius_ * (1 + wobble_ * vmath::sin(2 * theta + phase_[0])) *
         (1 + 0.6 * wobble_ * vmath::sin(3 * theta + phase_[1])) *
         (1 + 0.35 * wobble_ * vmath::sin(4 * theta + phase_[2]));
}

// The exact angle and sines are computed only for deltas between inner_ and outer_.
bool WobblyDisc::inside(double dx, double dy, double delta) const {
  if (delta > outer_) return false;
  if (delta < inner_) return true;
  return delta <= radius_at(vmath::atan2(dy, dx));
}

CellMetric::CellMetric(int h, int w) : w_(w) {
  // Index s is a sum r1 + r2 and holds the cosine at row s/2, the midpoint of the two rows: rows 3
  // and 4 use index 7, which is row 3.5.
  const int sums = std::max(2 * h - 1, 0);
  cos_mid_.resize(static_cast<std::size_t>(sums));
  for (int s = 0; s < sums; ++s) cos_mid_[s] = vmath::cos(row_lat(s / 2.0, h));
}

// Returns a squared distance, so comparisons need no square root. Both arguments are row-major
// indices, and w_ must be positive.
double CellMetric::operator()(int a, int b) const {
  const int r1 = a / w_, c1 = a % w_, r2 = b / w_, c2 = b % w_;
  const double dr = r1 - r2;
  const double dc = wrapped_column_distance(c1, c2, w_) * cos_mid_[r1 + r2];
  return dr * dr + dc * dc;
}

// Example: with 10 values and t = 0.5, k is 5, the sixth smallest. A t of zero or below, or NaN,
// gives the smallest value, and t of 1 or above gives the largest.
float quantile(std::vector<float> values, double t) {
  if (values.empty()) return 0;
  const double count = static_cast<double>(values.size());
  const double at = std::floor(t * count);
  const std::size_t k = !(at > 0) ? 0 : at >= count ? values.size() - 1 : static_cast<std::size_t>(at);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

}  // namespace vesko::surface

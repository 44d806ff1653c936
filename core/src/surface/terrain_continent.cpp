/*
 * Builds a land mask from a wave field. It draws a fraction f, then marks the cells at or above
 * the 1 - f quantile and those at or below the f quantile. It keeps whichever side has more of its
 * cells in its largest component, then clears any part smaller than 12% of that component.
 */
#include "vesko/surface/terrain_continent.hpp"

#include <algorithm>

#include "vesko/surface/terrain_ops.hpp"

namespace vesko::surface {

namespace {

struct Side {
  Mask mask;
  std::vector<std::vector<int>> parts;
  std::size_t largest = 0;
  double compactness = 0;
};

Side side(Mask mask, int h, int w) {
  Side s;
  s.mask = std::move(mask);
  s.parts = components(s.mask, h, w);
  std::size_t total = 0;
  for (const auto& part : s.parts) {
    total += part.size();
    s.largest = std::max(s.largest, part.size());
  }
  // Compactness is the largest part's share of the side's cells; the max with 1 avoids dividing by
  // zero on an empty side.
  s.compactness = static_cast<double>(s.largest) / static_cast<double>(std::max<std::size_t>(1, total));
  return s;
}

}  // namespace

Mask continent_mask(Rng& g, NumberRange fraction, int block, int h, int w) {
  const double f = uniform(g, fraction.lo, fraction.hi);
  const std::vector<float> field = wave_field(g, 3, 0.8, block, h, w);
  const float high_cut = quantile(field, 1 - f);
  const float low_cut = quantile(field, f);
  Mask high(field.size()), low(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    high[i] = field[i] >= high_cut ? 1 : 0;
    low[i] = field[i] <= low_cut ? 1 : 0;
  }
  Side a = side(std::move(high), h, w);
  Side b = side(std::move(low), h, w);
  // On equal compactness the high side is kept.
  Side& kept = a.compactness >= b.compactness ? a : b;
  for (const auto& part : kept.parts)
    if (static_cast<double>(part.size()) < 0.12 * static_cast<double>(kept.largest))
      for (int cell : part) kept.mask[cell] = 0;
  return std::move(kept.mask);
}

}  // namespace vesko::surface

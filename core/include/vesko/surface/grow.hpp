#pragma once
// Multi-source least-cost growth over the four neighbours: the one mechanism
// behind both region and sector borders.
#include <cstdint>
#include <vector>

#include "vesko/surface/costs.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

using Owners = std::vector<std::int32_t>;  // seed position per cell, -1 for none

// Grows every seed outward; entering a cell costs that cell's cost. A later
// seed on an already seeded cell wins only with a strictly smaller initial
// cost. `initial` may be shorter than `seeds` (missing entries are 0).
Owners grow(const Costs& costs, const Mask& passable, int h, int w, const std::vector<int>& seeds,
            const std::vector<double>& initial = {});

// Hands each passable cell that growth could not reach to its nearest seed
// (squared distance with wrapped columns, the first seed among equals).
void fill_unreached(Owners& owners, const Mask& passable, int w, const std::vector<int>& seeds);

// Position of the seed nearest to `cell` among `candidates` (indices into
// `seeds`), the first among equals; -1 when there is no candidate.
int nearest_seed(int cell, int w, const std::vector<int>& seeds, const std::vector<int>& candidates);

}  // namespace vesko::surface

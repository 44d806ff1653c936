/*
 * Finds least-cost 8-connected paths on a raster whose columns wrap at the seam and whose rows do
 * not. Entering a cell costs its value, times sqrt 2 on a diagonal, and cells with a non-finite
 * cost are walls. PathSearch keeps its per-cell nodes across searches and tells old nodes from
 * current ones by a stamp, so nothing is cleared between searches. find first runs a search guided
 * by a distance bound. If that search met a tie in distance, find repeats it as a plain
 * uniform-cost search, so ties settle the same way as in find_with_fixed_heap.
 */
#include "vesko/surface/terrain_paths.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vesko::surface {

namespace {
constexpr double kSqrt2 = 1.4142135623730951;
// Shading the bound leaves every step a margin far above the rounding of
// the sums, so the guided search expands cells in the order of their exact
// bounds.
constexpr double kBoundShade = 1 - 1e-9;
}  // namespace

PathSearch::PathSearch(const std::vector<float>& cost, int h, int w)
    : cost_(cost), h_(std::max(h, 0)), w_(std::max(w, 0)),
      nodes_(static_cast<std::size_t>(h_) * w_, Node{0, -1, 0}) {
  double least = std::numeric_limits<double>::infinity();
  for (float c : cost_)
    if (c < least) least = c;
  // The bound is the least cell cost shaded down slightly. With no finite positive least cost, as
  // with empty, zero, negative or all-infinite costs, the scale is 0 and the guided search orders
  // cells like the plain one.
  bound_scale_ = std::isfinite(least) && least > 0 ? least * kBoundShade : 0;
}

// Each search uses two stamps: search_ means open and search_ + 1 means closed. Any lower stamp
// belongs to an older search.
void PathSearch::next_search() {
  search_ += 2;
  // The unsigned counter overflowing past its maximum lands on 0 or 1.
  if (search_ < 2) {  // the stamps wrapped: forget every old search
    for (Node& node : nodes_) node.stamp = 0;
    search_ = 2;
  }
}

// Least cells to cross times the least cell cost: diagonal steps cost sqrt 2.
double PathSearch::bound(int row, int col) const {
  // Example: 3 rows and 5 columns from the goal give lo 3 and hi 5, so the bound is (2 + 3 *
  // 1.414) = 6.24 times bound_scale_. The column gap wraps: column 1 to goal column 98 on width
  // 100 counts as 3.
  const int dr = std::abs(row - goal_row_);
  const int dc0 = std::abs(col - goal_col_);
  const int dc = std::min(dc0, w_ - dc0);
  const int lo = std::min(dr, dc), hi = std::max(dr, dc);
  return bound_scale_ * ((hi - lo) + kSqrt2 * lo);
}

template <bool Guided>
bool PathSearch::run(int start, int goal, std::vector<int>& path, bool* tied) {
  path.clear();
  const int n = h_ * w_;
  // A cell out of range, or a cost vector shorter than the raster, gives false with an empty path.
  if (start < 0 || start >= n || goal < 0 || goal >= n || cost_.size() < static_cast<std::size_t>(n))
    return false;
  next_search();
  goal_row_ = goal / w_;
  goal_col_ = goal % w_;
  const std::uint32_t open = search_, closed = search_ + 1;
  heap_.clear();
  nodes_[start] = {0, -1, open};
  // Heap keys are the distance plus the bound when guided, and the bare distance when plain.
  heap_.push(Guided ? bound(start / w_, start % w_) : 0.0, start);
  bool found = false;
  double goal_cost = 0;
  while (!heap_.empty()) {
    const auto [key, cell] = heap_.pop();
    // After the goal closes, the guided search keeps popping entries with keys up to the goal's
    // cost, so ties with it can still be seen.
    if (found && key > goal_cost) break;  // nothing left that could tie
    Node& here = nodes_[cell];
    if (here.stamp == closed) continue;  // expanded already: a stale entry
    const int row = cell / w_, col = cell % w_;
    const double g = here.dist;
    // A key above the node's current key was pushed before a shorter distance replaced it.
    if (key > (Guided ? g + bound(row, col) : g)) continue;  // stale entry
    here.stamp = closed;
    if (cell == goal) {
      found = true;
      goal_cost = key;
      // The plain search stops at the goal's first pop. The guided search goes on only to detect
      // ties.
      if (!Guided) break;
      continue;
    }
    const int cols[3] = {col == 0 ? w_ - 1 : col - 1, col, col == w_ - 1 ? 0 : col + 1};
    for (int dr = -1; dr <= 1; ++dr) {
      const int r = row + dr;
      if (r < 0 || r >= h_) continue;
      for (int k = 0; k < 3; ++k) {
        // Skips the cell itself.
        if (dr == 0 && k == 1) continue;
        const int next = r * w_ + cols[k];
        const double step = cost_[next];
        if (!std::isfinite(step)) continue;
        // A step is diagonal when both the row and the column change.
        const double d = g + step * (dr != 0 && k != 1 ? kSqrt2 : 1.0);
        Node& node = nodes_[next];
        // An equal distance keeps the first parent found and only reports the tie.
        if (node.stamp < open || d < node.dist) {
          node = {d, cell, open};
          heap_.push(Guided ? d + bound(r, cols[k]) : d, next);
        } else if (tied && d == node.dist) {
          *tied = true;
        }
      }
    }
  }
  if (!found) return false;
  // The start's prev is -1, which ends the walk, so the path runs from the goal first to the start
  // last.
  for (int c = goal; c >= 0; c = nodes_[c].prev) path.push_back(c);
  return true;
}

bool PathSearch::find(int start, int goal, std::vector<int>& path) {
  bool tied = false;
  const bool found = run<true>(start, goal, path, &tied);
  // repeated_ counts searches that were redone without the bound.
  if (!tied) return found;
  ++repeated_;
  return run<false>(start, goal, path, nullptr);
}

bool PathSearch::find_with_fixed_heap(int start, int goal, std::vector<int>& path) {
  return run<false>(start, goal, path, nullptr);
}

}  // namespace vesko::surface

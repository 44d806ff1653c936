#pragma once
// Least-cost paths over the eight neighbours of a cell, for roads. One search
// object serves every link of a generation, so its arrays are allocated once.
#include <cstdint>
#include <vector>

#include "vesko/surface/heap.hpp"

namespace vesko::surface {

class PathSearch {
 public:
  // `cost` (positive, or infinite for cells never entered) must stay
  // unchanged and alive for as long as the search object is used.
  PathSearch(const std::vector<float>& cost, int h, int w);

  // The answer of Dijkstra's search from `start` with the fixed heap, which
  // stops as soon as `goal` is popped: entering a cell costs its cost, times
  // sqrt 2 on a diagonal step. Fills `path` with the goal followed by its
  // predecessors back to the start and returns true, or returns false when
  // the goal is out of reach.
  //
  // The search itself is guided towards the goal by a lower bound of the
  // remaining cost, and it looks at every cell whose bound is within the
  // path's cost. The two searches can only differ where two predecessors
  // offer a cell exactly the same cost (then the fixed heap's order of equal
  // keys decides); when the guided search meets such a tie it is repeated
  // the plain way.
  bool find(int start, int goal, std::vector<int>& path);

  // Plain Dijkstra with the fixed heap.
  bool find_with_fixed_heap(int start, int goal, std::vector<int>& path);

  // Guided searches that met a tie and were repeated.
  int repeated() const { return repeated_; }

 private:
  // Stamps: search_ marks a node reached in the current search, search_ + 1
  // one already expanded; anything older counts as unreached.
  struct Node {
    double dist;
    std::int32_t prev;
    std::uint32_t stamp;
  };

  template <bool Guided>
  bool run(int start, int goal, std::vector<int>& path, bool* tied);
  double bound(int row, int col) const;  // towards the current goal
  void next_search();

  const std::vector<float>& cost_;
  int h_, w_;
  double bound_scale_ = 0;  // least cost of a cell, shaded down
  int goal_row_ = 0, goal_col_ = 0;
  std::vector<Node> nodes_;
  std::uint32_t search_ = 0;
  int repeated_ = 0;
  MinHeap<double, int> heap_;
};

}  // namespace vesko::surface

/*
 * Partitions passable cells among seeds by cheapest accumulated cost. grow runs a multi-source
 * Dijkstra search in which entering a cell costs that cell's value, and each cell inherits the
 * owner of the cell it was cheapest reached from. fill_unreached then hands any passable cell the
 * search never reached to the seed nearest by wrapped straight-line distance.
 */
#include "vesko/surface/grow.hpp"

#include <limits>

#include "vesko/surface/heap.hpp"

namespace vesko::surface {

Owners grow(const Costs& costs, const Mask& passable, int h, int w, const std::vector<int>& seeds,
            const std::vector<double>& initial) {
  const std::size_t n = static_cast<std::size_t>(h) * w;
  Owners owner(n, -1);
  std::vector<double> best(n, std::numeric_limits<double>::infinity());
  MinHeap<double, int> heap;
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    const int cell = seeds[k];
    const double start = k < initial.size() ? initial[k] : 0.0;
    // A seed on a cell already claimed at an equal or lower start cost starts nothing, so of two
    // duplicate seeds the later one gets no cells here.
    if (start < best[cell]) {
      best[cell] = start;
      owner[cell] = static_cast<std::int32_t>(k);
      heap.push(start, cell);
    }
  }
  int nb[4];
  while (!heap.empty()) {
    auto [key, cell] = heap.pop();
    if (key > best[cell]) continue;  // stale entry
    const int count = neighbours(cell, h, w, nb);
    for (int q = 0; q < count; ++q) {
      const int next = nb[q];
      // Seed cells are not checked against passable; only expansion into neighbours is restricted.
      if (!passable[next]) continue;
      const double cost = key + static_cast<double>(costs[next]);
      if (cost < best[next]) {
        best[next] = cost;
        owner[next] = owner[cell];
        heap.push(cost, next);
      }
    }
  }
  return owner;
}

int nearest_seed(int cell, int w, const std::vector<int>& seeds, const std::vector<int>& candidates) {
  const int row = cell / w, col = cell % w;
  int best = -1;
  long long best_d = 0;
  for (int k : candidates) {
    const int s = seeds[k];
    const long long d = wrapped_distance2(row, col, s / w, s % w, w);
    if (best < 0 || d < best_d) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

void fill_unreached(Owners& owners, const Mask& passable, int w, const std::vector<int>& seeds) {
  if (seeds.empty()) return;
  std::vector<int> all(seeds.size());
  for (std::size_t k = 0; k < seeds.size(); ++k) all[k] = static_cast<int>(k);
  for (std::size_t c = 0; c < owners.size(); ++c)
    if (passable[c] && owners[c] < 0) owners[c] = nearest_seed(static_cast<int>(c), w, seeds, all);
}

}  // namespace vesko::surface

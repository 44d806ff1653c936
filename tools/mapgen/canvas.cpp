/*
 * Geometry helpers for the map generator: corner-cutting smoothing of polylines, flood-fill
 * labelling of connected cells, and a two-pass chamfer distance transform.
 */
#include "canvas.hpp"

#include <deque>
#include <limits>

namespace vesko::mapgen {

std::vector<Point> chaikin(const std::vector<Point>& line, int rounds) {
  std::vector<Point> cur = line;
  // Lines of two points or fewer come back unchanged. Each round keeps both endpoints, so n points
  // become 1 + 2(n-1) + 1 = 2n.
  for (int r = 0; r < rounds && cur.size() > 2; ++r) {
    std::vector<Point> next;
    next.reserve(cur.size() * 2);
    next.push_back(cur.front());
    for (std::size_t k = 0; k + 1 < cur.size(); ++k) {
      const Point a = cur[k], b = cur[k + 1];
      next.push_back({0.75 * a.x + 0.25 * b.x, 0.75 * a.y + 0.25 * b.y});
      next.push_back({0.25 * a.x + 0.75 * b.x, 0.25 * a.y + 0.75 * b.y});
    }
    next.push_back(cur.back());
    cur = std::move(next);
  }
  return cur;
}

std::vector<int> label_components(const Grid<std::uint8_t>& g, std::uint8_t value, std::vector<int>& sizes) {
  std::vector<int> id(g.v.size(), -1);
  std::deque<int> queue;
  for (std::size_t s = 0; s < g.v.size(); ++s) {
    if (g.v[s] != value || id[s] >= 0) continue;
    // Breadth-first fill from each unlabelled matching cell. Neighbours are labelled when queued,
    // so no cell is queued twice. Component numbers start at the size `sizes` already has.
    const int comp = static_cast<int>(sizes.size());
    sizes.push_back(0);
    id[s] = comp;
    queue.push_back(static_cast<int>(s));
    while (!queue.empty()) {
      const int c = queue.front();
      queue.pop_front();
      ++sizes[comp];
      const int x = c % g.width, y = c / g.width;
      const int nx[4] = {x - 1, x + 1, x, x};
      const int ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (!g.inside(nx[k], ny[k])) continue;
        const int n = ny[k] * g.width + nx[k];
        if (g.v[n] == value && id[n] < 0) {
          id[n] = comp;
          queue.push_back(n);
        }
      }
    }
  }
  return id;
}

Grid<float> distance_to(const Grid<std::uint8_t>& set) {
  const int w = set.width, h = set.height;
  // A quarter of int's maximum leaves room to add a step without overflow. A grid with no set
  // cells keeps this value everywhere.
  const int big = std::numeric_limits<int>::max() / 4;
  Grid<int> d(w, h, big);
  for (std::size_t k = 0; k < set.v.size(); ++k)
    if (set.v[k]) d.v[k] = 0;
  auto relax = [&](int x, int y, int nx, int ny, int step) {
    if (!d.inside(nx, ny)) return;
    d.at(x, y) = std::min(d.at(x, y), d.at(nx, ny) + step);
  };
  // The forward pass takes from the left and upper neighbours, the backward pass from the right
  // and lower ones. Weights 3 and 4 stand for 1 and about sqrt 2, times three.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      relax(x, y, x - 1, y, 3);
      relax(x, y, x - 1, y - 1, 4);
      relax(x, y, x, y - 1, 3);
      relax(x, y, x + 1, y - 1, 4);
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      relax(x, y, x + 1, y, 3);
      relax(x, y, x + 1, y + 1, 4);
      relax(x, y, x, y + 1, 3);
      relax(x, y, x - 1, y + 1, 4);
    }
  Grid<float> out(w, h);
  // Dividing by 3 turns weights into pixels: two diagonal steps, 8, give 2.67.
  for (std::size_t k = 0; k < d.v.size(); ++k) out.v[k] = static_cast<float>(d.v[k]) / 3.0f;
  return out;
}

}  // namespace vesko::mapgen

#pragma once
// The picture as one paint per pixel, plus the few shapes the stages draw.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vesko/random.hpp"

namespace vesko::mapgen {

struct Point {
  double x, y;
};

inline double distance(Point a, Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

// A value per pixel (or per coarse cell), row by row from the top.
template <typename T>
struct Grid {
  int width = 0, height = 0;
  std::vector<T> v;
  Grid() = default;
  Grid(int w, int h, T fill = T{}) : width(w), height(h), v(static_cast<std::size_t>(w) * h, fill) {}
  T& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
  const T& at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

using Canvas = Grid<std::uint8_t>;

// Calls fn(x, y, d) for every pixel centre within r of the segment a-b, with
// d its distance to the segment.
template <typename F>
void for_capsule(int width, int height, Point a, Point b, double r, F&& fn) {
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r)));
  const int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r)));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r)));
  const int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r)));
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
      const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
      const double ex = px - t * dx, ey = py - t * dy;
      const double d = std::sqrt(ex * ex + ey * ey);
      if (d <= r) fn(x, y, d);
    }
  }
}

template <typename F>
void for_disc(int width, int height, Point c, double r, F&& fn) {
  for_capsule(width, height, c, c, r, fn);
}

// Distance from p to c in units of r, measured after a noise warp of the
// plane: 1 traces an irregular, hand-drawn outline around c.
inline double blob_distance(Point p, Point c, double r, const ValueNoise& noise, double z) {
  const double wx = (noise.fractal(p.x / r, p.y / r, z, 3) - 0.5) * 2.6 * r;
  const double wy = (noise.fractal(p.x / r, p.y / r, z + 3.7, 3) - 0.5) * 2.6 * r;
  const double edge = 0.85 + 0.3 * noise.fractal(p.x / (0.3 * r), p.y / (0.3 * r), z + 7.3, 2);
  return distance({p.x + wx, p.y + wy}, c) / (r * edge);
}

// Corner cutting: each round replaces every inner segment by its quarter points.
std::vector<Point> chaikin(const std::vector<Point>& line, int rounds);

// 4-connected components of the cells equal to `value`: a component number
// per cell (-1 for other cells), and each component's size in `sizes`.
std::vector<int> label_components(const Grid<std::uint8_t>& grid, std::uint8_t value, std::vector<int>& sizes);

// Chamfer distance (in pixels, 3-4 weights) from every cell to the nearest set cell.
Grid<float> distance_to(const Grid<std::uint8_t>& set);

// Distance from every pixel to the nearest pixel whose paint passes `pick`.
template <typename F>
Grid<float> distance_to_paint(const Canvas& canvas, F&& pick) {
  Grid<std::uint8_t> set(canvas.width, canvas.height);
  for (std::size_t k = 0; k < set.v.size(); ++k) set.v[k] = pick(canvas.v[k]) ? 1 : 0;
  return distance_to(set);
}

}  // namespace vesko::mapgen

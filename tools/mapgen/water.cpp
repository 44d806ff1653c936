#include "water.hpp"

#include <algorithm>
#include <cmath>

#include "palette.hpp"
#include "vesko/surface/heap.hpp"

namespace vesko::mapgen {

namespace {

constexpr int kStep = 8;  // pixels per drainage cell

struct Drainage {
  int cw = 0, ch = 0;
  std::vector<int> downstream;  // next cell towards the sea, -1 at sea
  std::vector<double> height;
  std::vector<std::uint8_t> sea;
};

double nearest_anchor(const MapPlan& plan, Point p) {
  double d = 1e9;
  for (const auto& r : plan.regions) d = std::min(d, distance(p, r.site.at));
  for (const auto& c : plan.cities) d = std::min(d, distance(p, c.at));
  return d;
}

Point centre(int cell, int cw) { return {(cell % cw) * kStep + kStep / 2.0, (cell / cw) * kStep + kStep / 2.0}; }

// Flooding inward from the shore, lowest ground first: every land cell drains
// to the neighbour it was reached from, so every path ends in the sea.
// Region borders lie in valleys, so rivers tend to run along them and part
// the regions instead of cutting through one.
Drainage drain(const MapPlan& plan, const Land& land, const Territory& territory, const Grid<float>& mountain,
               const ValueNoise& noise) {
  Drainage d;
  d.cw = plan.width / kStep;
  d.ch = plan.height / kStep;
  const int n = d.cw * d.ch;
  d.downstream.assign(n, -1);
  d.height.assign(n, 0);
  d.sea.assign(n, 0);
  for (int c = 0; c < n; ++c) {
    const Point p = centre(c, d.cw);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    d.sea[c] = land.land.at(x, y) ? 0 : 1;
    const double near = nearest_anchor(plan, p);
    const double knoll = near < 4 * plan.cell_px ? 1 - near / (4 * plan.cell_px) : 0;
    d.height[c] = std::min(land.inland.at(x, y) / 300.0, 1.2) + 1.5 * mountain.at(x, y) +
                  0.35 * noise.fractal(p.x / 160.0, p.y / 160.0, 67.5, 4) + 0.8 * knoll +
                  0.9 * std::min(territory.depth.at(x, y) / (8 * plan.cell_px), 1.0);
  }
  surface::MinHeap<double, int> queue;
  std::vector<std::uint8_t> done(n, 0);
  for (int c = 0; c < n; ++c)
    if (d.sea[c]) {
      done[c] = 1;
      queue.push(0.0, c);
    }
  while (!queue.empty()) {
    const auto [level, c] = queue.pop();
    const int cx = c % d.cw, cy = c / d.cw;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = cx + dx, ny = cy + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= d.cw || ny >= d.ch) continue;
        const int m = ny * d.cw + nx;
        if (done[m]) continue;
        done[m] = 1;
        d.downstream[m] = c;
        queue.push(std::max(d.height[m], level + 1e-4), m);
      }
  }
  return d;
}

}  // namespace

void paint_rivers(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                  const Grid<float>& mountain, const ValueNoise& noise) {
  const Drainage d = drain(plan, land, territory, mountain, noise);
  const int n = d.cw * d.ch;
  const double cell = plan.cell_px;

  // Sources: on region borders well inland, spread apart by farthest-point
  // choice; from there the water follows the border valleys down.
  std::vector<int> candidates;
  std::vector<double> inland;
  for (int c = 0; c < n; ++c) {
    const Point p = centre(c, d.cw);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    if (!d.sea[c] && land.inland.at(x, y) > 10 * cell && territory.depth.at(x, y) < 1.5 * cell &&
        nearest_anchor(plan, p) > 5 * cell) {
      candidates.push_back(c);
      inland.push_back(std::min<double>(land.inland.at(x, y), 30 * cell));
    }
  }
  std::vector<int> sources;
  std::vector<double> spread(candidates.size(), 1e9);
  const int wanted = 6;
  while (static_cast<int>(sources.size()) < wanted && !candidates.empty()) {
    std::size_t best = 0;
    double best_score = -1;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const double score = inland[k] + std::min(spread[k], 60 * cell);
      if (score > best_score) best_score = score, best = k;
    }
    sources.push_back(candidates[best]);
    const Point s = centre(candidates[best], d.cw);
    for (std::size_t k = 0; k < candidates.size(); ++k)
      spread[k] = std::min(spread[k], distance(s, centre(candidates[k], d.cw)));
  }

  // Trace each source to the sea or to a river already laid; a short one is
  // dropped, and no later river may end in it.
  std::vector<std::uint8_t> laid(n, 0);
  std::vector<std::vector<Point>> rivers;
  for (int s : sources) {
    std::vector<int> cells;
    int c = s;
    while (c >= 0 && !d.sea[c] && !laid[c]) {
      cells.push_back(c);
      c = d.downstream[c];
    }
    if (c >= 0) cells.push_back(c);  // the mouth, or the junction
    if (cells.size() * kStep < 18 * cell) continue;
    std::vector<Point> path;
    for (int k : cells) {
      path.push_back(centre(k, d.cw));
      if (!d.sea[k]) laid[k] = 1;
    }
    rivers.push_back(chaikin(path, 3));
  }

  // A meander: each river point is pushed sideways by a slow noise.
  for (auto& r : rivers) {
    std::vector<Point> bent = r;
    for (std::size_t k = 1; k + 1 < r.size(); ++k) {
      const double tx = r[k + 1].x - r[k - 1].x, ty = r[k + 1].y - r[k - 1].y;
      const double len = std::sqrt(tx * tx + ty * ty);
      if (len == 0) continue;
      const double off = (noise.fractal(r[k].x / 60.0, r[k].y / 60.0, 71.5, 3) - 0.5) * 40;
      bent[k] = {r[k].x - ty / len * off, r[k].y + tx / len * off};
    }
    r = std::move(bent);
  }

  // The lake: on a river, where the ground is most open and far from every anchor.
  Point lake{-1, -1};
  double lake_score = 0;
  for (const auto& r : rivers)
    for (std::size_t k = r.size() / 4; k < r.size() * 3 / 4; ++k) {
      const Point p = r[k];
      const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
      if (!canvas.inside(x, y) || !is_plains(canvas.at(x, y)) || mountain.at(x, y) > 0.05) continue;
      const double score = std::min(nearest_anchor(plan, p), 10 * cell) + std::min<double>(land.inland.at(x, y), 14 * cell);
      if (score > lake_score && nearest_anchor(plan, p) > 6.5 * cell) lake_score = score, lake = p;
    }

  for (const auto& r : rivers) {
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
      const double t = static_cast<double>(k) / r.size();
      const double radius = 1.8 + 2.4 * t;
      for_capsule(canvas.width, canvas.height, r[k], r[k + 1], radius, [&](int x, int y, double) {
        std::uint8_t& p = canvas.at(x, y);
        if (!is_sea(p)) p = River;
      });
    }
  }
  if (lake.x >= 0) {
    const double radius = 4.2 * cell;
    for_disc(canvas.width, canvas.height, lake, radius * 2.2, [&](int x, int y, double) {
      std::uint8_t& p = canvas.at(x, y);
      if (blob_distance({x + 0.5, y + 0.5}, lake, radius, noise, 73.5) < 1 && !is_sea(p)) p = Lake;
    });
  }
}

}  // namespace vesko::mapgen

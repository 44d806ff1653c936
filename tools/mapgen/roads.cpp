/*
 * Plans the road network and then lays it on the canvas. plan_roads lists region hearts, cities
 * and landmarks as nodes, records the region under each one, and builds links: each city to a
 * heart, each landmark to the nearest earlier node in its region, and a Prim spanning tree over
 * the hearts in which each edge is moved to the closest pair of towns in the two regions.
 * paint_roads routes each link in turn with Dijkstra over 6-pixel cells, costed from the paint
 * under each cell centre. It then smooths the path and paints a verge and the road. Road cells are
 * cheap, so roads painted earlier pull later routes onto them, and the order of the links shapes
 * the result.
 */
#include "roads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "palette.hpp"
#include "vesko/surface/heap.hpp"

namespace vesko::mapgen {

namespace {

// Canvas pixels past the last whole cell are never cell centres; at 2000 x 1664 the grid is 333 x
// 277 cells.
constexpr int kStep = 6;  // pixels per routing cell
constexpr double kBlocked = std::numeric_limits<double>::infinity();

// Infinity marks ground a road may not enter; a road cell costs less than open plains, so later
// routes reuse roads already laid.
double ground_cost(std::uint8_t p) {
  if (is_sea(p) || p == Threat || p == ThreatHatch) return kBlocked;
  if (p == Lake) return 60;
  if (p == River) return 8;  // a bridge
  if (is_mountain(p)) return 10;
  if (p == Marsh) return 2.2;
  if (is_forest(p)) return 1.7;
  if (p == Road) return 0.45;  // join the roads already laid
  return 1;
}

}  // namespace

RoadPlan plan_roads(const MapPlan& plan, const Territory& territory, const std::vector<Point>& landmarks) {
  RoadPlan roads;
  // A node outside the owner grid gets owner -1.
  auto add = [&](Point p) {
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    roads.nodes.push_back(p);
    roads.owner.push_back(territory.owner.inside(x, y) ? territory.owner.at(x, y) : -1);
  };
  const int hubs = static_cast<int>(plan.regions.size());
  for (const RegionSite& r : plan.regions) add(r.site.at);
  for (const Site& c : plan.cities) add(c.at);
  // Nodes [0, hubs) are hearts in region order, [hubs, towns) are cities and [towns, end) are
  // landmarks.
  const int towns = static_cast<int>(roads.nodes.size());
  for (Point l : landmarks) add(l);
  // With no regions there is no heart to link to, so the plan has nodes but no links.
  if (hubs == 0) return roads;

  // The comparison is strict, so on a tie the lower region index wins.
  auto nearest_hub = [&](int n) {
    int best = 0;
    for (int h = 1; h < hubs; ++h)
      if (distance(roads.nodes[n], roads.nodes[h]) < distance(roads.nodes[n], roads.nodes[best])) best = h;
    return best;
  };
  // Each town to the heart of its own region.
  for (int n = hubs; n < towns; ++n) roads.links.push_back({n, roads.owner[n] >= 0 ? roads.owner[n] : nearest_hub(n)});
  // Each landmark to the nearest place already on its region's roads.
  for (int n = towns; n < static_cast<int>(roads.nodes.size()); ++n) {
    // Every earlier node is a candidate: hearts, cities and landmarks already linked. A landmark
    // on no region's ground (-1) can also join another -1 node.
    int best = -1;
    for (int m = 0; m < n; ++m) {
      if (roads.owner[m] != roads.owner[n]) continue;
      if (best < 0 || distance(roads.nodes[n], roads.nodes[m]) < distance(roads.nodes[n], roads.nodes[best])) best = m;
    }
    roads.links.push_back({n, best >= 0 ? best : nearest_hub(n)});
  }
  // Regions joined along the shortest spanning tree of their hearts, each
  // join made between the two closest places of the pair.
  std::vector<double> reach(hubs, kBlocked);
  std::vector<int> from(hubs, -1);
  std::vector<std::uint8_t> in(hubs, 0);
  // Region 0 is the root of the tree, and it is the only one left with from == -1.
  reach[0] = 0;
  for (int step = 0; step < hubs; ++step) {
    // Heart distances are finite, so after the first step every region has a finite reach and all
    // regions join the tree.
    int u = -1;
    for (int k = 0; k < hubs; ++k)
      if (!in[k] && (u < 0 || reach[k] < reach[u])) u = k;
    in[u] = 1;
    if (from[u] >= 0) {
      // Defaults to heart to heart; any pair of hearts or cities standing on the two regions'
      // ground that lies closer takes its place.
      Link best{from[u], u};
      for (int a = 0; a < towns; ++a)
        for (int b = 0; b < towns; ++b)
          if (roads.owner[a] == from[u] && roads.owner[b] == u &&
              distance(roads.nodes[a], roads.nodes[b]) < distance(roads.nodes[best.a], roads.nodes[best.b]))
            best = {a, b};
      roads.links.push_back(best);
    }
    // Reach is updated from heart distances only, so the tree's shape depends only on where the
    // hearts are, and town pairs decide only where each join is made.
    for (int k = 0; k < hubs; ++k) {
      const double d = distance(roads.nodes[u], roads.nodes[k]);
      if (!in[k] && d < reach[k]) reach[k] = d, from[k] = u;
    }
  }
  return roads;
}

int paint_roads(Canvas& canvas, const Land& land, const Territory& territory, const RoadPlan& roads,
                const ValueNoise& noise, double cell_px) {
  const std::vector<Point>& nodes = roads.nodes;
  // Grid dimensions round down, so cw * kStep never exceeds the canvas width and every cell centre
  // is a valid pixel.
  const int cw = canvas.width / kStep, ch = canvas.height / kStep;
  // Nodes are clamped into the grid, so a node in the trimmed right or bottom strip maps to the
  // last cell.
  auto cell_of = [&](Point p) {
    const int x = std::clamp(static_cast<int>(p.x) / kStep, 0, cw - 1);
    const int y = std::clamp(static_cast<int>(p.y) / kStep, 0, ch - 1);
    return y * cw + x;
  };
  // For example, with cw = 10, cell 12 is column 2, row 1, and its centre is (15, 9).
  auto centre = [&](int c) { return Point{(c % cw) * kStep + kStep / 2.0, (c / cw) * kStep + kStep / 2.0}; };
  const Grid<float> off_zone = distance_to_paint(canvas, [](std::uint8_t p) { return p == Threat || p == ThreatHatch; });
  // Gentle unevenness, so that roads over open land still wander.
  Grid<float> uneven(cw, ch);
  for (int c = 0; c < cw * ch; ++c) {
    const Point p = centre(c);
    uneven.v[c] = static_cast<float>(0.3 + 2.0 * noise.fractal(p.x / 90.0, p.y / 90.0, 83.5, 3));
  }
  // A cell is costed from the single pixel at its centre, plus penalties near the shore and the
  // threat cordon, all scaled by the noise factor.
  auto cost_at = [&](int c) {
    const Point p = centre(c);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    double cost = ground_cost(canvas.at(x, y));
    if (cost == kBlocked) return cost;
    if (land.inland.at(x, y) < cell_px) cost += 3;  // keep off the beach
    if (off_zone.at(x, y) < 1.5 * cell_px) cost += 6;  // and off the cordon
    return cost * uneven.v[c];
  };

  int failed = 0;
  auto owner_of = [&](int c) {
    const Point p = centre(c);
    return territory.owner.at(static_cast<int>(p.x), static_cast<int>(p.y));
  };
  for (const Link& link : roads.links) {
    const int start = cell_of(nodes[link.a]), goal = cell_of(nodes[link.b]);
    // Search state is fresh for each link, but the canvas is not: roads painted for earlier links
    // change the costs for this one.
    std::vector<double> best(static_cast<std::size_t>(cw) * ch, kBlocked);
    std::vector<int> back(best.size(), -1);
    surface::MinHeap<double, int> queue;
    best[start] = 0;
    queue.push(0.0, start);
    while (!queue.empty()) {
      // The heap keeps stale entries; an entry whose key is worse than the best known cost is
      // skipped.
      const auto [key, c] = queue.pop();
      if (key > best[c]) continue;
      // The goal's cost is final once it is popped, so the search stops early.
      if (c == goal) break;
      const int cx = c % cw, cy = c / cw;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = cx + dx, ny = cy + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
          const int m = ny * cw + nx;
          // Towns themselves are always reachable, whatever they stand on.
          double step = m == goal ? 1 : cost_at(m);
          if (step == kBlocked) continue;
          // Crossing into another region's ground: once, where it must.
          if (owner_of(m) != owner_of(c)) step += 25;
          // Diagonal steps cost the step times √2.
          const double next = key + step * (dx && dy ? 1.41421356 : 1.0);
          if (next < best[m]) {
            best[m] = next;
            back[m] = c;
            queue.push(next, m);
          }
        }
    }
    // An unreachable goal leaves its best cost at infinity; the link is counted as failed and
    // nothing is painted.
    if (best[goal] == kBlocked) {
      ++failed;
      continue;
    }
    std::vector<Point> path;
    // Walks back from the goal until start's back of -1, so the path runs from b to a; the ends
    // are then moved from cell centres to the exact node points.
    for (int c = goal; c >= 0; c = back[c]) path.push_back(centre(c));
    path.front() = nodes[link.b];
    path.back() = nodes[link.a];
    // Three rounds of Chaikin corner cutting smooth the cell staircase.
    path = chaikin(path, 3);

    // Through mountains the road gets a pale verge: road and mountain paint
    // side by side would blur into border-red.
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
      for_capsule(canvas.width, canvas.height, path[k], path[k + 1], 6.5, [&](int x, int y, double) {
        // The 6.5-pixel verge is painted before the 1.6-pixel road, so the road ends up centred on
        // a plains strip.
        std::uint8_t& p = canvas.at(x, y);
        if (is_mountain(p)) p = PlainsA;
      });
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
      for_capsule(canvas.width, canvas.height, path[k], path[k + 1], 1.6, [&](int x, int y, double) {
        std::uint8_t& p = canvas.at(x, y);
        // Sea pixels keep their paint, so a road never paints over the coast.
        if (!is_sea(p)) p = Road;
      });
  }
  // Failed links are only counted; the caller decides what to report.
  return failed;
}

}  // namespace vesko::mapgen

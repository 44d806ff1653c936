// Cities, the roads between them, points of interest and threat zones: the
// steps that build on the finished ground.
#include <algorithm>
#include <limits>

#include "vesko/surface/terrain_paths.hpp"
#include "vesko/surface/terrain_steps.hpp"

namespace vesko::surface {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kCityCandidates = 60;

bool open_ground_cell(std::uint8_t cls, int) { return is_open_ground(cls); }
bool city_ground(std::uint8_t cls) { return is_open_ground(cls) || cls == MOUNTAIN; }

// Entry costs for the road searches, fixed once after the cities are
// stamped: one draw per land cell, in index order.
std::vector<float> road_costs(const TerrainCanvas& c, Rng& g) {
  std::vector<float> cost(c.terrain.size());
  for (std::size_t i = 0; i < cost.size(); ++i) {
    const std::uint8_t cls = c.terrain[i];
    if (!is_land(cls)) {
      cost[i] = std::numeric_limits<float>::infinity();
      continue;
    }
    const double base = cls == MOUNTAIN ? 8 : cls == VEGETATION ? 0.85 : 1;
    cost[i] = static_cast<float>(base + g.next() * 0.6);
  }
  return cost;
}

}  // namespace

std::vector<int> place_cities(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  std::vector<int> chosen;
  const int n = loop_count(s.cities);
  if (n > 0) {
    const Mask main = largest_component(land_mask({c.h, c.w, c.terrain, {}}), c.h, c.w);
    const bool anywhere = s.mode == LandMode::Archipelago;
    auto allowed = [&](std::uint8_t cls, int cell) { return is_open_ground(cls) && (anywhere || main[cell]); };
    const CellMetric distance(c.h, c.w);
    for (int k = 0; k < n; ++k) {
      int best = -1;
      double best_distance = -kInfinity;
      for (int t = 0; t < kCityCandidates; ++t) {
        const int cell = random_cell(g, c, allowed);
        if (cell < 0) continue;
        double d = kInfinity;
        for (int city : chosen) d = std::min(d, distance(cell, city));
        if (d > best_distance) {
          best = cell;
          best_distance = d;
        }
      }
      if (best < 0) break;
      chosen.push_back(best);
    }
  }
  for (int city : chosen) {
    const double radius = int_in_range(g, 2, 4);
    blob(c, city / c.w, city % c.w, radius, CITY, g, city_ground);
  }
  return chosen;
}

std::vector<std::pair<int, int>> road_links(const std::vector<int>& cities, int h, int w, Rng& g) {
  const int n = static_cast<int>(cities.size());
  std::vector<std::pair<int, int>> links;
  if (n == 0) return links;
  const CellMetric distance(h, w);
  // Prim's tree from city 0. For each outside city keep its nearest tree
  // city, the earliest joined among equals; the next pair is the least
  // distance, then the earliest joined tree city, then the lowest index,
  // which is the first pair a scan of tree cities (in joining order) against
  // outside cities (ascending) would find.
  std::vector<char> in_tree(n, 0);
  std::vector<double> best(n, kInfinity);
  std::vector<int> via(n, -1), joined_at(n, -1);
  int latest = 0;
  in_tree[0] = 1;
  joined_at[0] = 0;
  for (int joined = 1; joined < n; ++joined) {
    for (int o = 0; o < n; ++o) {
      if (in_tree[o]) continue;
      const double d = distance(cities[latest], cities[o]);
      if (via[o] < 0 || d < best[o]) {
        best[o] = d;
        via[o] = latest;
      }
    }
    int pick = -1;
    for (int o = 0; o < n; ++o) {
      if (in_tree[o]) continue;
      if (pick < 0 || best[o] < best[pick] ||
          (best[o] == best[pick] && joined_at[via[o]] < joined_at[via[pick]]))
        pick = o;
    }
    links.emplace_back(via[pick], pick);
    in_tree[pick] = 1;
    joined_at[pick] = joined;
    latest = pick;
  }
  for (int k = 0; k < n / 4; ++k) {
    const int i = static_cast<int>(g.next() * n);
    const int j = static_cast<int>(g.next() * n);
    if (i != j) links.emplace_back(i, j);
  }
  return links;
}

void build_roads(TerrainCanvas& c, const std::vector<int>& cities, Rng& g) {
  const std::vector<float> cost = road_costs(c, g);
  const auto links = road_links(cities, c.h, c.w, g);
  PathSearch search(cost, c.h, c.w);
  std::vector<int> path;
  for (const auto& [a, b] : links) {
    if (!search.find(cities[a], cities[b], path)) continue;
    for (int cell : path)
      if (c.terrain[cell] != CITY && c.terrain[cell] != WATER) c.terrain[cell] = ROAD;
  }
}

void scatter_landmarks(TerrainCanvas& c, const TerrainSettings& s, Rng& g) {
  const int points = loop_count(int_in_range(g, s.poi.lo, s.poi.hi));
  for (int k = 0; k < points; ++k) {
    const int cell = random_cell(g, c, open_ground_cell);
    if (cell < 0) continue;
    const double radius = int_in_range(g, 1, 2);
    blob(c, cell / c.w, cell % c.w, radius, POI, g, is_open_ground);
  }
  const double zones_wanted = s.threat_zones ? s.threat_count.take(g) : (g.next() < s.threat_chance ? 1 : 0);
  const int zones = loop_count(zones_wanted);
  for (int k = 0; k < zones; ++k) {
    const int cell = random_cell(g, c, open_ground_cell);
    if (cell < 0) continue;
    const double radius = int_in_range(g, s.threat_radius.lo, s.threat_radius.hi);
    blob(c, cell / c.w, cell % c.w, radius, THREAT, g, is_open_ground);
  }
}

}  // namespace vesko::surface

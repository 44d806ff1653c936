/*
 * Places the game master's marks on an already painted canvas: a hatched threat zone, landmark
 * sites, region border lines, points of interest and town dots. Each chooser scans candidate
 * pixels on a kStep grid, rejects any that are too near the coast, the anchors, the towns or the
 * threat paint, and keeps the best score. Later steps read paint left by earlier ones.
 * choose_landmarks and paint_points_of_interest avoid threat pixels only if paint_threat_zone has
 * already drawn them. paint_points_of_interest also keeps away from painted roads and border
 * lines, and paint_border_lines breaks at threat, POI and city colours already present.
 */
#include "features.hpp"

#include <algorithm>
#include <cmath>

#include "palette.hpp"

namespace vesko::mapgen {

namespace {

// Every scan starts at kStep / 2, so candidates are pixel centres at 4, 12, 20, and so on.
constexpr int kStep = 8;  // candidate spacing in pixels

bool is_threat(std::uint8_t p) { return p == Threat || p == ThreatHatch; }

double nearest(const std::vector<Point>& points, Point p) {
  // An empty list returns 1e9, so with no cities or nothing placed yet every distance test passes
  // and the score caps decide.
  double d = 1e9;
  for (Point q : points) d = std::min(d, distance(p, q));
  return d;
}

std::vector<Point> region_anchors(const MapPlan& plan) {
  std::vector<Point> out;
  for (const auto& r : plan.regions) out.push_back(r.site.at);
  return out;
}

std::vector<Point> city_anchors(const MapPlan& plan) {
  std::vector<Point> out;
  for (const auto& c : plan.cities) out.push_back(c.at);
  return out;
}

}  // namespace

// Returns a default Zone, with radius 0 and centre (-1, -1), when the plan has no threat region or
// no sample passes the filters. Otherwise it paints the zone and returns its centre and base
// radius.
Zone paint_threat_zone(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                       const ValueNoise& noise) {
  Zone zone;
  if (plan.threat_region < 0) return zone;
  const double cell = plan.cell_px;
  // For example, with cell 20 the radius is 110 px.
  const double radius = 5.5 * cell;

  // Depth inside the region's ground, so the zone stays within the region.
  Grid<std::uint8_t> outside(canvas.width, canvas.height);
  // Every pixel the threat region does not own is marked outside, sea included (owner -1), so
  // depth measures distance into that region's own ground.
  for (std::size_t k = 0; k < outside.v.size(); ++k) outside.v[k] = territory.owner.v[k] != plan.threat_region;
  const Grid<float> depth = distance_to(outside);

  const std::vector<Point> cities = city_anchors(plan);
  const Point heart = plan.regions[plan.threat_region].site.at;
  double best = -1;
  for (int y = kStep / 2; y < canvas.height; y += kStep) {
    for (int x = kStep / 2; x < canvas.width; x += kStep) {
      const Point p{x + 0.5, y + 0.5};
      // The disc plus one cell must fit inside the region, and the site must lie radius plus two
      // cells from the coast. With cell 20 that means depth of at least 130 and inland of at least
      // 150.
      if (depth.at(x, y) < radius + cell || land.inland.at(x, y) < radius + 2 * cell) continue;
      const double towns = nearest(cities, p);
      // Keeps the zone radius plus five cells from every city and radius plus two cells from the
      // region's own heart.
      if (towns < radius + 5 * cell || distance(p, heart) < radius + 2 * cell) continue;
      // Both terms are capped at radius plus 9 and radius plus 6 cells. Beyond those caps extra
      // distance earns nothing, and because the comparison is strict the first capped site in scan
      // order wins.
      const double score = std::min(towns, radius + 9 * cell) + std::min<double>(depth.at(x, y), radius + 6 * cell);
      if (score > best) best = score, zone.centre = p;
    }
  }
  // Every passing score is positive, so best stays -1 only when no sample passed.
  if (best < 0) return zone;
  zone.radius = radius;

  // Visits pixels out to 2.2 radii. Only pixels where blob_distance is under 1 get zone paint, and
  // a thin band just beyond them gets the rim.
  for_disc(canvas.width, canvas.height, zone.centre, radius * 2.2, [&](int x, int y, double) {
    const double d = blob_distance({x + 0.5, y + 0.5}, zone.centre, radius, noise, 79.5);
    std::uint8_t& p = canvas.at(x, y);
    // The rim band runs from 1 to 1 + 8 / radius; for radius 110 it ends near 1.073.
    if (d < 1) {
      // Diagonal stripes: (x + y) / 7 groups pixels into bands seven wide, and every third band is
      // hatched. For example, x + y from 0 to 6 is band 0, which is hatched.
      p = ((x + y) / 7) % 3 == 0 ? ThreatHatch : Threat;
    } else if (d < 1 + 8 / radius && (is_mountain(p) || is_fresh_water(p))) {
      // A cleared rim: against magenta, mountain blurs into border red and water into sea blue.
      p = Ash;
    }
  });
  return zone;
}

// Greedy farthest-point choice: each round takes the candidate farthest from all cities and from
// the landmarks chosen so far, then treats it as a town.
std::vector<Point> choose_landmarks(const Canvas& canvas, const MapPlan& plan, const Land& land, int count,
                                    Rng& rng) {
  const double cell = plan.cell_px;
  const std::vector<Point> cities = city_anchors(plan);
  const std::vector<Point> regions = region_anchors(plan);
  const Grid<float> off_zone = distance_to_paint(canvas, is_threat);
  std::vector<Point> candidates;
  for (int y = kStep / 2; y < canvas.height; y += kStep) {
    for (int x = kStep / 2; x < canvas.width; x += kStep) {
      const std::uint8_t p = canvas.at(x, y);
      if (!(is_plains(p) || is_forest(p) || p == Marsh || p == Ash)) continue;
      const Point at{x + 0.5, y + 0.5};
      // A candidate needs three cells to the coast and to every region heart, and four cells to
      // any threat paint.
      if (land.inland.at(x, y) < 3 * cell || nearest(regions, at) < 3 * cell || off_zone.at(x, y) < 4 * cell)
        continue;
      candidates.push_back(at);
    }
  }
  // Farthest from every town so far; a small random nudge breaks the grid's ties.
  std::vector<double> jitter(candidates.size());
  // One rng draw per candidate, taken in scan order before selection starts, so the draws do not
  // depend on count.
  for (double& j : jitter) j = rng.next() * cell;
  std::vector<Point> chosen;
  std::vector<Point> towns = cities;
  while (static_cast<int>(chosen.size()) < count) {
    // A site must score over 14 cells (280 px with cell 20). Fewer than count landmarks come back
    // once every remaining candidate is closer than that to a town.
    double best = 14 * cell;
    int pick = -1;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const double score = nearest(towns, candidates[k]) + jitter[k];
      if (score > best) best = score, pick = static_cast<int>(k);
    }
    if (pick < 0) break;
    chosen.push_back(candidates[pick]);
    // Adding the pick to towns pushes later picks away from it. The pick itself cannot win again,
    // since its own distance is now 0.
    towns.push_back(candidates[pick]);
  }
  return chosen;
}

// Builds a mask of pixels within 1.5 of a region edge. It drops pixels near towns or with any
// blocking colour in the window, removes short pieces, clears rough ground around the rest, then
// paints them.
void paint_border_lines(Canvas& canvas, const Territory& territory, const std::vector<Point>& towns,
                        double clearance) {
  const int W = canvas.width, H = canvas.height;
  // A line three pixels wide marks two cells across most of its length, so
  // a neighbour region cannot slip through a gap between corner-touching cells.
  const Grid<float>& off_edge = territory.depth;

  // Red against forest, mountain or ash blurs into colours that read as
  // something else: the line gets a band of open ground cut on both sides,
  // and breaks where it meets water or markers. It runs right up to a road
  // and into the sea, since a gap there would let a region slip through.
  constexpr int kMargin = 6;
  auto blocks = [](std::uint8_t p) {
    return is_fresh_water(p) || p == Threat || p == ThreatHatch || p == PoiFill || p == PoiRing ||
           (p >= CityFill && p <= CityEdge);
  };
  auto cleared = [](std::uint8_t p) { return is_forest(p) || is_mountain(p) || p == Marsh || p == Ash; };
  Grid<std::uint8_t> line(W, H);
  // Pixels within kMargin of the frame are never tested, so the 13 by 13 window below stays on the
  // canvas.
  for (int y = kMargin; y < H - kMargin; ++y)
    for (int x = kMargin; x < W - kMargin; ++x) {
      // territory.depth is the distance to the edge mask, so 1.5 or less keeps a strip about three
      // pixels wide.
      if (off_edge.at(x, y) > 1.5f || nearest(towns, {x + 0.5, y + 0.5}) < clearance) continue;
      bool open = true;
      for (int dy = -kMargin; dy <= kMargin && open; ++dy)
        for (int dx = -kMargin; dx <= kMargin && open; ++dx) open = !blocks(canvas.at(x + dx, y + dy));
      line.at(x, y) = open ? 1 : 0;
    }
  // Stubs left between two breaks (under 25 pixels long) read as stray
  // marks, not as a border.
  constexpr int kShortest = 25 * 3;
  std::vector<int> sizes;
  // label_components gives each mask pixel its piece index, negative off the mask, and fills sizes
  // with the pixel count of each piece. A strip three wide and 25 long holds about 75 pixels.
  const std::vector<int> piece = label_components(line, 1, sizes);
  std::vector<std::size_t> keep;
  for (std::size_t k = 0; k < piece.size(); ++k)
    if (piece[k] >= 0 && sizes[piece[k]] >= kShortest) keep.push_back(k);
  for (std::size_t k : keep)
    for_disc(W, H, {k % W + 0.5, k / W + 0.5}, kMargin, [&](int x, int y, double) {
      if (cleared(canvas.at(x, y))) canvas.at(x, y) = PlainsA;
    });
  for (std::size_t k : keep)
    if (canvas.v[k] != Road && !is_sea(canvas.v[k])) canvas.v[k] = BorderLine;
}

// For each region in order, one or two rounds each scan that region's ground and place the
// best-scoring site. A round with no valid site ends that region early.
std::vector<Point> paint_points_of_interest(Canvas& canvas, const MapPlan& plan, const Land& land,
                                            const Territory& territory, const std::vector<Point>& settlements,
                                            Rng& rng) {
  const double cell = plan.cell_px;
  // Distances are taken from roads and border lines as painted now, so only lines already on the
  // canvas are avoided.
  const Grid<float> off_road = distance_to_paint(canvas, [](std::uint8_t p) { return p == Road || p == BorderLine; });
  const Grid<float> off_zone = distance_to_paint(canvas, is_threat);
  const std::vector<Point> regions = region_anchors(plan);

  std::vector<Point> placed;
  for (std::size_t r = 0; r < plan.regions.size(); ++r) {
    // One draw per region sets the count: under 0.5 gives one point, otherwise two.
    const int count = rng.next() < 0.5 ? 1 : 2;
    for (int n = 0; n < count; ++n) {
      Point best_at{-1, -1};
      double best = -1;
      for (int y = kStep / 2; y < canvas.height; y += kStep) {
        for (int x = kStep / 2; x < canvas.width; x += kStep) {
          if (territory.owner.at(x, y) != static_cast<int>(r)) continue;
          const std::uint8_t p = canvas.at(x, y);
          if (is_sea(p) || is_fresh_water(p)) continue;
          const Point at{x + 0.5, y + 0.5};
          if (land.inland.at(x, y) < 3 * cell || off_road.at(x, y) < 2.5 * cell) continue;
          if (nearest(regions, at) < 2.5 * cell || off_zone.at(x, y) < 3 * cell) continue;
          const double towns = nearest(settlements, at);
          const double others = nearest(placed, at);
          // POIs stay six cells from the settlements and ten cells from every POI placed so far,
          // whatever its region.
          if (towns < 6 * cell || others < 10 * cell) continue;
          // Caps at 16 and 25 cells stop the farthest corners from always winning. The random term
          // adds spread and uses one draw per surviving candidate, so the number of draws depends
          // on the canvas.
          const double score = std::min(towns, 16 * cell) + std::min(others, 25 * cell) + rng.next() * 2 * cell;
          if (score > best) best = score, best_at = at;
        }
      }
      if (best < 0) break;
      placed.push_back(best_at);
    }
  }
  for (Point at : placed) {
    // Radius-15 disc: fill inside 11.5, ring from 11.5 to 15, overwriting any paint beneath.
    for_disc(canvas.width, canvas.height, at, 15, [&](int x, int y, double d) {
      canvas.at(x, y) = d < 11.5 ? PoiFill : PoiRing;
    });
  }
  return placed;
}

// Three bands: fill under radius - 3, ring up to radius, then edge out to radius + 3.5. For
// example, radius 10 gives fill to 7, ring from 7 to 10 and edge from 10 to 13.5. A radius under 3
// leaves no fill.
void paint_town(Canvas& canvas, Point at, double radius) {
  for_disc(canvas.width, canvas.height, at, radius + 3.5, [&](int x, int y, double d) {
    canvas.at(x, y) = d < radius - 3 ? CityFill : d < radius ? CityRing : CityEdge;
  });
}

}  // namespace vesko::mapgen

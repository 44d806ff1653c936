/*
 * Builds the continent mask and its distance fields, then divides the land among the regions.
 * shape_continent thresholds noise over an ellipse fitted around all anchors, raises the ground
 * near each anchor and lowers it near the frame. It then sinks small islands, fills enclosed seas
 * or turns them into lakes, and adds offshore isles. divide_land takes that Land, gives each land
 * pixel to the nearest biased, noise-warped region anchor, blends the regions' characters by
 * inverse distance, and records each pixel's distance to a region edge.
 */
#include "land.hpp"

#include <algorithm>
#include <limits>

namespace vesko::mapgen {

namespace {

// Smooth bump of radius r: 1 at the centre, 0 from r on.
double bump(double d, double r) {
  if (d >= r) return 0;
  // For example, d = r / 2 gives (1 - 0.25)^2 = 0.5625.
  const double q = 1 - (d * d) / (r * r);
  return q * q;
}

}  // namespace

Land shape_continent(const MapPlan& plan, const ValueNoise& noise) {
  const int W = plan.width, H = plan.height;
  std::vector<Point> anchors;
  for (const auto& r : plan.regions) anchors.push_back(r.site.at);
  for (const auto& c : plan.cities) anchors.push_back(c.at);

  // An ellipse around the anchors' bounding box sets the rough outline.
  double x0 = W * 0.3, x1 = W * 0.7, y0 = H * 0.3, y1 = H * 0.7;
  // The box starts as the central 40 percent of the map, so closely grouped anchors still get a
  // wide outline.
  for (Point a : anchors) {
    x0 = std::min(x0, a.x), x1 = std::max(x1, a.x);
    y0 = std::min(y0, a.y), y1 = std::max(y1, a.y);
  }
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double rx = (x1 - x0) / 2 + W * 0.05, ry = (y1 - y0) / 2 + H * 0.05;
  const double reach = 0.12 * std::min(W, H);
  const double margin = 0.035 * std::min(W, H);

  Land out;
  out.land = Grid<std::uint8_t>(W, H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double wx = (noise.fractal(x / 380.0, y / 380.0, 11.5, 4) - 0.5) * 420;
      const double wy = (noise.fractal(x / 380.0, y / 380.0, 17.5, 4) - 0.5) * 420;
      const double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
      // 1 at the ellipse centre, 0 on its rim, negative outside.
      double v = 1 - std::sqrt(nx * nx + ny * ny);
      v += (noise.fractal((x + wx) / 560.0, (y + wy) / 560.0, 3.5, 5) - 0.5) * 3.4;
      // Finer grain only matters near the shore: capes and bays, then a frayed edge.
      v += (noise.fractal((x + wx * 0.5) / 210.0, (y + wy * 0.5) / 210.0, 5.5, 3) - 0.5) * 1.3;
      v += (noise.fractal((x + wx * 0.3) / 70.0, (y + wy * 0.3) / 70.0, 7.5, 4) - 0.5) * 0.6;
      double hold = 0;
      // Within reach (12 percent of the shorter side) of any anchor, up to 0.6 is added, which
      // favours land under anchors.
      for (Point a : anchors) hold = std::max(hold, bump(distance({x + 0.5, y + 0.5}, a), reach));
      v += 0.6 * hold;
      const double edge = std::min({x + 0.5, y + 0.5, W - x - 0.5, H - y - 0.5});
      // Within two margins of the frame, up to 1.5 is subtracted, reaching the full 1.5 at the
      // frame itself.
      if (edge < margin * 2) v -= (1 - edge / (margin * 2)) * 1.5;
      out.land.at(x, y) = v > 0.05 ? 1 : 0;
    }
  }

  // One continent: land specks go under, small enclosed seas are filled in
  // and large ones become lakes.
  std::vector<int> land_sizes;
  std::vector<int> land_id = label_components(out.land, 1, land_sizes);
  const int main =
      land_sizes.empty() ? -1 : static_cast<int>(std::max_element(land_sizes.begin(), land_sizes.end()) - land_sizes.begin());
  // For example, 1500 by 1000 gives 1000 pixels. The main piece is kept whatever its size.
  const int island_min = W * H / 1500;
  for (std::size_t k = 0; k < land_id.size(); ++k)
    if (land_id[k] >= 0 && land_id[k] != main && land_sizes[land_id[k]] < island_min) out.land.v[k] = 0;

  std::vector<int> sea_sizes;
  // Relabelling after the sinking lets sunk specks join the surrounding sea.
  std::vector<int> sea_id = label_components(out.land, 0, sea_sizes);
  // Sea that touches the frame is open sea.
  std::vector<std::uint8_t> open(sea_sizes.size(), 0);
  auto frame = [&](int x, int y) {
    const int id = sea_id[static_cast<std::size_t>(y) * W + x];
    if (id >= 0) open[id] = 1;
  };
  for (int x = 0; x < W; ++x) frame(x, 0), frame(x, H - 1);
  for (int y = 0; y < H; ++y) frame(0, y), frame(W - 1, y);
  out.lake = Grid<std::uint8_t>(W, H);
  const int lake_min = W * H / 2500;
  for (std::size_t k = 0; k < sea_id.size(); ++k) {
    if (sea_id[k] < 0 || open[sea_id[k]]) continue;
    // All enclosed sea becomes land, and only pieces of at least W * H / 2500 pixels are also
    // flagged as lake.
    out.land.v[k] = 1;
    if (sea_sizes[sea_id[k]] >= lake_min) out.lake.v[k] = 1;
  }

  // A scatter of islands offshore, none touching the coast or the frame.
  out.offshore = distance_to(out.land);
  Grid<std::uint8_t> isles(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double off = out.offshore.at(x, y);
      const double edge = std::min({x + 0.5, y + 0.5, W - x - 0.5, H - y - 0.5});
      // Isles need 40 to 230 px offshore, distance from the frame, and noise above a bar that
      // rises with distance, from 0.656 at 40 to 0.732 at 230.
      if (off > 40 && off < 230 && edge > margin * 1.5 &&
          noise.fractal(x / 95.0, y / 95.0, 89.5, 5) > 0.64 + 0.0004 * off)
        isles.at(x, y) = 1;
    }
  std::vector<int> isle_sizes;
  const std::vector<int> isle_id = label_components(isles, 1, isle_sizes);
  for (std::size_t k = 0; k < isle_id.size(); ++k)
    if (isle_id[k] >= 0 && isle_sizes[isle_id[k]] >= W * H / 6000) out.land.v[k] = 1;

  Grid<std::uint8_t> sea(W, H);
  for (std::size_t k = 0; k < sea.v.size(); ++k) sea.v[k] = out.land.v[k] ? 0 : 1;
  // Lakes count as land here, so inland measures distance to the sea alone. offshore is recomputed
  // so that it includes the new isles.
  out.inland = distance_to(sea);
  out.offshore = distance_to(out.land);
  return out;
}

Territory divide_land(const MapPlan& plan, const Land& land, const ValueNoise& noise) {
  const int W = plan.width, H = plan.height;
  // Owner starts at -1, so sea pixels stay unowned.
  Territory t{Grid<std::int16_t>(W, H, -1), Grid<Character>(W, H), Grid<float>(W, H)};
  if (plan.regions.empty()) return t;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (!land.land.at(x, y)) continue;
      const double wx = (noise.fractal(x / 300.0, y / 300.0, 41.5, 4) - 0.5) * 180;
      const double wy = (noise.fractal(x / 300.0, y / 300.0, 47.5, 4) - 0.5) * 180;
      const Point p{x + 0.5 + wx, y + 0.5 + wy};
      double best = std::numeric_limits<double>::max();
      double wsum = 0;
      Character mix;
      for (std::size_t r = 0; r < plan.regions.size(); ++r) {
        const RegionSite& s = plan.regions[r];
        // bias_px adds to the measured distance, so a larger bias shrinks a region.
        const double d = distance(p, s.site.at) + s.bias_px;
        if (d < best) {
          best = d;
          // Because the comparison is strict, the lower region index wins a tie.
          t.owner.at(x, y) = static_cast<std::int16_t>(r);
        }
        // Inverse fourth power: each region's character holds near its anchor.
        const double q = std::max(d, 1.0) / 100.0;
        // Distance is clamped to at least 1 px. For example, d = 100 gives weight 1 and d = 200
        // gives 1/16.
        const double wgt = 1 / (q * q * q * q);
        wsum += wgt;
        mix.highland += wgt * s.character.highland;
        mix.forest += wgt * s.character.forest;
        mix.wet += wgt * s.character.wet;
        mix.volcanic += wgt * s.character.volcanic;
      }
      t.character.at(x, y) = {mix.highland / wsum, mix.forest / wsum, mix.wet / wsum, mix.volcanic / wsum};
    }
  }
  Grid<std::uint8_t> edge(W, H);
  // Checks only the right and lower neighbours and marks the upper or left pixel of each pair with
  // different owners; unowned neighbours never count.
  for (int y = 0; y + 1 < H; ++y)
    for (int x = 0; x + 1 < W; ++x) {
      const int a = t.owner.at(x, y);
      if (a >= 0 && ((t.owner.at(x + 1, y) >= 0 && t.owner.at(x + 1, y) != a) ||
                     (t.owner.at(x, y + 1) >= 0 && t.owner.at(x, y + 1) != a)))
        edge.at(x, y) = 1;
    }
  t.depth = distance_to(edge);
  return t;
}

}  // namespace vesko::mapgen

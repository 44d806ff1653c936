/*
 * Paints the ground in two passes. paint_sea_and_plains sets each pixel to a sea shade, lake or
 * plains shade. paint_relief then turns only plains pixels into mountain, forest, pond, marsh or
 * ash, so it must run second. Mountain strength comes per pixel from warped noise and the
 * territory's blended character. It is then cut near region and city anchors and along valleys
 * from each region's heart to its towns and borders. paint_relief returns the raw strength grid
 * rather than the painted result.
 */
#include "ground.hpp"

#include <algorithm>
#include <cmath>

#include "palette.hpp"
#include "vesko/math.hpp"

namespace vesko::mapgen {

namespace {

double smoothstep(double a, double b, double v) {
  // Returns 0 at or below a and 1 at or above b, with a flat slope at both ends; halfway between
  // gives 0.5.
  const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Distance from every pixel to the nearest region or city anchor.
Grid<float> anchor_distance(const MapPlan& plan, int width, int height) {
  Grid<std::uint8_t> at(width, height);
  // Each anchor seeds the distance transform at the pixel its coordinates truncate to.
  for (const auto& r : plan.regions) at.at(static_cast<int>(r.site.at.x), static_cast<int>(r.site.at.y)) = 1;
  for (const auto& c : plan.cities) at.at(static_cast<int>(c.at.x), static_cast<int>(c.at.y)) = 1;
  return distance_to(at);
}

// Valleys from each region's heart to the towns on its ground and out
// towards its borders: mountains are costly to cross when the land is split
// into regions, so no range may shut a region's heart off from its own land.
std::vector<std::pair<Point, Point>> valleys(const MapPlan& plan, const Territory& territory, Rng& rng) {
  std::vector<std::pair<Point, Point>> out;
  constexpr int kSpokes = 7;
  for (std::size_t r = 0; r < plan.regions.size(); ++r) {
    const Point heart = plan.regions[r].site.at;
    // Each region gets its own random orientation for seven spokes about 51 degrees apart.
    const double turn = rng.next() * 2 * vmath::pi;
    for (int k = 0; k < kSpokes; ++k) {
      const double a = turn + k * 2 * vmath::pi / kSpokes;
      const double dx = vmath::cos(a), dy = vmath::sin(a);
      Point end = heart;
      // Marches out in 4 px steps for up to 30 cells and stops at the first step off the grid or
      // off the region's ground. end is the last owned point, so a spoke that leaves at once has
      // zero length.
      for (double t = 0; t < 30 * plan.cell_px; t += 4) {
        const int x = static_cast<int>(heart.x + dx * t), y = static_cast<int>(heart.y + dy * t);
        if (!territory.owner.inside(x, y) || territory.owner.at(x, y) != static_cast<int>(r)) break;
        end = {heart.x + dx * t, heart.y + dy * t};
      }
      out.push_back({heart, end});
    }
  }
  for (const Site& c : plan.cities) {
    const int x = static_cast<int>(c.at.x), y = static_cast<int>(c.at.y);
    if (!territory.owner.inside(x, y)) continue;
    const int r = territory.owner.at(x, y);
    // A city on sea or unowned ground (owner -1) gets no valley.
    if (r >= 0) out.push_back({plan.regions[r].site.at, c.at});
  }
  return out;
}

}  // namespace

void paint_sea_and_plains(Canvas& canvas, const Land& land, const ValueNoise& noise) {
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      std::uint8_t& p = canvas.at(x, y);
      if (land.lake.at(x, y)) {
        p = Lake;
      } else if (!land.land.at(x, y)) {
        const double d = land.offshore.at(x, y);
        const double wobble = (noise.fractal(x / 120.0, y / 120.0, 5.5, 4) - 0.5) * 60;
        // Offshore distance picks the sea band: coastline under 3 px, then shallows, sea and deep
        // sea, with bounds shifted by noise. For example, a noise value of 0.6 gives wobble 6, so
        // shallows end at 28.4 and sea at 116.
        p = d < 3 ? Coastline : d < 26 + wobble * 0.4 ? Shallows : d < 110 + wobble ? Sea : DeepSea;
      } else {
        const double n = noise.fractal(x / 340.0, y / 340.0, 2.5, 4);
        // Low-frequency noise picks a plains shade: C below 0.43, B above 0.58, A between.
        p = n < 0.43 ? PlainsC : n > 0.58 ? PlainsB : PlainsA;
      }
    }
  }
}

Grid<float> paint_relief(Canvas& canvas, const MapPlan& plan, const Land& land, const Territory& territory,
                         const ValueNoise& noise) {
  const int W = canvas.width, H = canvas.height;
  const double cell = plan.cell_px;

  // A separate generator seeded from plan.seed keeps the valley directions fixed by the seed
  // alone.
  Rng rng(plan.seed ^ 0x76616cu);
  Grid<std::uint8_t> valley_floor(W, H);
  for (const auto& [a, b] : valleys(plan, territory, rng))
    for_capsule(W, H, a, b, 0.75, [&](int x, int y, double) { valley_floor.at(x, y) = 1; });
  const Grid<float> off_valley = distance_to(valley_floor);
  const Grid<float> off_anchor = anchor_distance(plan, W, H);
  auto sample = [&](const Grid<float>& g, double x, double y) {
    // Clamps coordinates, since the warped sample points px and py can fall off the canvas.
    return g.at(std::clamp(static_cast<int>(x), 0, W - 1), std::clamp(static_cast<int>(y), 0, H - 1));
  };
  // Ranges run along the lines where a warped fractal crosses 0.5; volcanic
  // ground adds clumps of hills.
  auto mountainous = [&](int x, int y) {
    const Character& c = territory.character.at(x, y);
    const double wx = (noise.fractal(x / 250.0, y / 250.0, 19.5, 3) - 0.5) * 300;
    const double wy = (noise.fractal(x / 250.0, y / 250.0, 21.5, 3) - 0.5) * 300;
    const double n = noise.fractal((x + wx) / 430.0, (y + wy) / 430.0, 23.5, 6);
    // ridge is 1 where the warped fractal equals 0.5 and reaches 0 at 0.07 to 0.14 away, wider in
    // highland. For example, highland 1 and n = 0.57 give 1 - 0.07 / 0.14 = 0.5.
    const double ridge = std::max(0.0, 1 - std::abs(n - 0.5) / (0.07 + 0.07 * c.highland));
    const double belt = noise.fractal(x / 700.0, y / 700.0, 29.5, 3);
    // strength can turn negative where belt noise is low, leaving only the volcanic hills term.
    const double strength = 0.3 + 1.0 * c.highland + 0.35 * c.volcanic + 1.2 * (belt - 0.5);
    const double hills = smoothstep(0.5, 0.75, noise.fractal(x / 75.0, y / 75.0, 27.5, 4));
    double m = std::max(ridge * strength, c.volcanic * hills * 0.85);
    // Clearings around the settlements and the regions' hearts, frayed by noise.
    const double px = x + wx * 0.15, py = y + wy * 0.15;
    // The full 0.6 cut applies within 1.5 cells of an anchor and fades out by 3.5 cells. Valleys
    // cut the same way up to 0.8 cells, fading by 1.8.
    m -= 0.6 * (1 - smoothstep(1.5 * cell, 3.5 * cell, sample(off_anchor, px, py)));
    m -= 0.6 * (1 - smoothstep(0.8 * cell, 1.8 * cell, sample(off_valley, px, py)));
    // Fades mountains to nothing over the first 1.5 cells from the coast.
    m *= smoothstep(0, 1.5 * cell, land.inland.at(x, y));
    return std::max(m, 0.0);
  };

  Grid<float> mountain(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (land.land.at(x, y) && !land.lake.at(x, y)) mountain.at(x, y) = static_cast<float>(mountainous(x, y));

  // Above 0.42 a plains pixel becomes mountain. The remaining pixels face the forest, pond, marsh
  // and ash tests in that order, and the first match wins.
  constexpr double kMountain = 0.42;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      std::uint8_t& p = canvas.at(x, y);
      if (!is_plains(p)) continue;
      const Character& c = territory.character.at(x, y);
      const double m = mountain.at(x, y);
      if (m > kMountain) {
        // Light from the north-west: slopes facing it are pale, the far side dark.
        const int bx = std::max(0, x - 3), by = std::max(0, y - 3);
        const int fx = std::min(W - 1, x + 3), fy = std::min(H - 1, y + 3);
        // The difference along the diagonal from 3 px up-left to 3 px down-right, clamped at the
        // frame, gives the slope.
        const double slope = mountain.at(fx, fy) - mountain.at(bx, by);
        const bool scorched = c.volcanic > 0.45;
        if (slope > 0.02)
          p = scorched ? MountainDark : (m > kMountain + 0.2 ? Peak : MountainLight);
        else if (slope < -0.02)
          p = scorched ? Scorched : MountainDark;
        else
          p = MountainMid;
        continue;
      }
      const double clear = off_anchor.at(x, y);
      // Forest thins out near the anchors so that towns sit in clearings.
      const double f = noise.fractal(x / 190.0, y / 190.0, 31.5, 6);
      const double f_need =
          0.60 - 0.20 * c.forest - 0.05 * c.wet + 0.08 * c.volcanic + 0.1 * (1 - smoothstep(cell, 3 * cell, clear));
      if (f > f_need) {
        const double depth = f - f_need;
        const double tone = noise.fractal(x / 70.0, y / 70.0, 37.5, 3);
        p = depth > 0.07 ? ForestDark : (tone > 0.55 ? ForestLight : Forest);
        continue;
      }
      const double wetness = noise.fractal(x / 110.0, y / 110.0, 43.5, 5);
      // Ponds need wet over 0.35, at least 2.5 cells from any anchor and more than a cell inland.
      // Marsh then uses a lower wetness bar with no distance limits.
      if (c.wet > 0.35 && wetness > 0.72 - 0.12 * c.wet && clear > 2.5 * cell && land.inland.at(x, y) > cell) {
        p = Lake;
        continue;
      }
      if (c.wet > 0.3 && wetness > 0.60 - 0.15 * c.wet) {
        p = Marsh;
        continue;
      }
      // Ash only reaches pixels that failed every earlier test, so those stay plains.
      if (c.volcanic > 0.4 && noise.fractal(x / 60.0, y / 60.0, 53.5, 4) > 0.66 - 0.08 * c.volcanic) p = Ash;
    }
  }
  return mountain;
}

}  // namespace vesko::mapgen

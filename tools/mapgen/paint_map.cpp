/*
 * Paints the whole map from planet JSON in layers that go from the ground up: sea and plains,
 * relief, rivers, the threat zone, then roads, border lines, points of interest and town markers.
 * Each layer paints over what came before, and roads set their cost from the paint already laid,
 * so this order matters. The canvas holds one palette index per pixel, and the last loop turns
 * each index into RGB. Anything the painter had to give up on is added to `notes` as a line of
 * text and does not stop the run.
 */
#include "paint_map.hpp"

#include "features.hpp"
#include "ground.hpp"
#include "land.hpp"
#include "palette.hpp"
#include "plan.hpp"
#include "roads.hpp"
#include "water.hpp"

namespace vesko::mapgen {

namespace {

constexpr int kLandmarks = 5;
constexpr double kCityRadius = 16, kLandmarkRadius = 11;  // pixels

}  // namespace

MapPicture paint_map(const Json& planet, std::string_view slug, const MapSize& size) {
  MapPicture out;
  const MapPlan plan = read_plan(planet, slug, size.width, size.height, size.raster_w);
  const ValueNoise noise(plan.seed);
  // Seeded only from the plan seed and a fixed constant, so the same planet always picks the same
  // landmarks and points of interest.
  Rng rng(plan.seed ^ 0x6d617073u);

  const Land land = shape_continent(plan, noise);
  const Territory territory = divide_land(plan, land, noise);
  // Coordinates are truncated to a pixel; read_plan keeps anchors at least half a pixel inside the
  // picture, so the lookup always lands on a pixel.
  auto at_sea = [&](Point p) { return !land.land.at(static_cast<int>(p.x), static_cast<int>(p.y)); };
  for (const RegionSite& r : plan.regions)
    if (at_sea(r.site.at)) out.notes.push_back("region " + r.site.name + " is anchored at sea");
  for (const Site& c : plan.cities)
    if (at_sea(c.at)) out.notes.push_back("city " + c.name + " is anchored at sea");
  Canvas canvas(plan.width, plan.height);
  paint_sea_and_plains(canvas, land, noise);
  const Grid<float> mountain = paint_relief(canvas, plan, land, territory, noise);
  paint_rivers(canvas, plan, land, territory, mountain, noise);
  const Zone zone = paint_threat_zone(canvas, plan, land, territory, noise);
  // A zone radius of 0 is reported only when a threat region was chosen; with no regions it is
  // expected.
  if (plan.threat_region >= 0 && zone.radius == 0) out.notes.push_back("no room for the exclusion zone");

  // Cities come first and landmarks after them, so the index test below can tell a city from a
  // landmark.
  std::vector<Point> towns;
  for (const Site& c : plan.cities) towns.push_back(c.at);
  const std::vector<Point> landmarks = choose_landmarks(canvas, plan, land, kLandmarks, rng);
  towns.insert(towns.end(), landmarks.begin(), landmarks.end());

  // A nonzero count of links with no route is reported, but the other roads are still painted.
  if (int failed = paint_roads(canvas, land, territory, plan_roads(plan, territory, landmarks), noise, plan.cell_px))
    out.notes.push_back(std::to_string(failed) + " roads found no way");
  paint_border_lines(canvas, territory, towns, 1.5 * plan.cell_px);
  paint_points_of_interest(canvas, plan, land, territory, towns, rng);
  // Towns are painted last so their markers sit on top of roads and border lines; cities get the
  // larger radius.
  for (std::size_t k = 0; k < towns.size(); ++k)
    paint_town(canvas, towns[k], k < plan.cities.size() ? kCityRadius : kLandmarkRadius);

  out.width = plan.width;
  out.height = plan.height;
  out.rgb.resize(canvas.v.size() * 3);
  const auto& pal = palette();
  // Each pixel's palette index becomes three bytes, so a pixel k sits at rgb[3k .. 3k+2].
  for (std::size_t k = 0; k < canvas.v.size(); ++k) {
    const Swatch& s = pal[canvas.v[k]];
    out.rgb[k * 3] = s.r, out.rgb[k * 3 + 1] = s.g, out.rgb[k * 3 + 2] = s.b;
  }
  return out;
}

}  // namespace vesko::mapgen

/*
 * Checks a generated terrain raster against a planet's config. It rebuilds regions, cities, costs
 * and sectors, then compares each configured region and city anchor with what was built. Each
 * problem becomes a failure message. describe renders the result as text, and raster_view paints
 * the continent window as an RGB picture for inspection.
 */
#include "check.hpp"

#include <algorithm>
#include <sstream>

#include "vesko/surface/cities.hpp"
#include "vesko/surface/costs.hpp"
#include "vesko/surface/regions.hpp"
#include "vesko/surface/sectors.hpp"

namespace vesko::mapgen {

using namespace vesko::surface;

namespace {

const char* class_name(int c) {
  static const char* names[kTerrainClasses] = {"OCEAN", "LAND", "MOUNTAIN", "WATER", "ROAD",
                                               "VEGETATION", "CITY", "POI", "THREAT"};
  // Any value outside the class range prints as "?".
  return c >= 0 && c < kTerrainClasses ? names[c] : "?";
}

Cell anchor_cell(const Json& planet, const Json& entry, int h, int w) {
  static const Json no_span = Json::object();
  // A missing continent_span falls back to an empty object. An anchor without two entries defaults
  // to x = y = 0.5.
  const Json& span = value_or(member(planet, "continent_span"), no_span);
  const Json* a = member(entry, "anchor");
  double x = 0.5, y = 0.5;
  if (a && a->is_array() && a->size() >= 2) x = number_or(&(*a)[0], 0.5), y = number_or(&(*a)[1], 0.5);
  return anchor_to_cell(span, h, w, x, y);
}

std::vector<int> component_sizes(const TerrainRaster& raster, Terrain t) {
  Mask mask(raster.terrain.size());
  for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = raster.terrain[k] == t;
  std::vector<int> sizes;
  for (const auto& c : components(mask, raster.h, raster.w)) sizes.push_back(static_cast<int>(c.size()));
  return sizes;
}

const Json& list_of(const Json& planet, const char* key) {
  static const Json none = Json::array();
  const Json* v = member(planet, key);
  // A missing or non-array key reads as an empty list, so callers can loop without checking.
  return v && v->is_array() ? *v : none;
}

std::string text_of(const Json& v, const char* key) {
  const Json* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

}  // namespace

MapCheck check_map(const TerrainRaster& raster, const Json& planet, std::uint32_t seed) {
  MapCheck out;
  // Values at or above kTerrainClasses are not counted in any class.
  for (std::uint8_t c : raster.terrain)
    if (c < kTerrainClasses) ++out.classes[c];
  for (std::uint8_t b : raster.borderHint) out.border_hint_cells += b;

  // Order matters: cities need the region ids from build_regions, and sectors need those ids, the
  // costs and the cities.
  const RegionLayer layer = build_regions(raster, planet, seed);
  const std::vector<City> cities = build_cities(raster, planet, layer.regionId, seed);
  static const Json no_costs = Json::object();
  const Costs costs = cost_map(raster, value_or(member(planet, "terrain_costs"), no_costs));
  std::vector<std::int16_t> sector_index(layer.regionId.size(), -1);
  std::vector<std::vector<Sector>> sectors;
  for (const Region& r : layer.regions)
    sectors.push_back(build_sectors(raster, planet, costs, layer.regionId, r, cities, sector_index, seed));

  const Json& regions = list_of(planet, "regions");
  // Configured regions are paired with built regions by position. A config entry beyond the built
  // list reports 0 cells and 0 sectors, and so fails as owning no land.
  for (std::size_t k = 0; k < regions.size(); ++k) {
    RegionCheck rc;
    rc.name = text_of(regions[k], "name");
    rc.anchor = anchor_cell(planet, regions[k], raster.h, raster.w);
    rc.terrain = raster.terrain[static_cast<std::size_t>(rc.anchor.row) * raster.w + rc.anchor.col];
    rc.cells = k < layer.regions.size() ? layer.regions[k].cells : 0;
    rc.sectors = k < sectors.size() ? static_cast<int>(sectors[k].size()) : 0;
    if (!is_land(rc.terrain)) out.failures.push_back("region " + rc.name + " is anchored on " + class_name(rc.terrain));
    if (rc.cells == 0) out.failures.push_back("region " + rc.name + " owns no land");
    out.regions.push_back(rc);
  }

  const std::vector<CityMarker> markers = city_markers(raster);
  out.markers = static_cast<int>(markers.size());
  const Json& named = list_of(planet, "cities");
  // Named and built cities are paired by position, only as far as the shorter list goes.
  for (std::size_t k = 0; k < named.size() && k < cities.size(); ++k) {
    const City& city = cities[k];
    CityCheck cc;
    cc.name = city.name;
    cc.anchor = anchor_cell(planet, named[k], raster.h, raster.w);
    cc.marker_size = city.blobSize;
    if (city.regionId >= 0 && city.regionId < static_cast<int>(layer.regions.size()))
      cc.region = layer.regions[city.regionId].name;
    if (city.blobSize > 0) {
      // snap2 is the wrapped squared distance from the anchor to the city's cell (i, j).
      cc.snap2 = wrapped_distance2(cc.anchor.row, cc.anchor.col, city.i, city.j, raster.w);
      long long nearest = -1;
      std::size_t nearest_at = 0;
      // Scans all markers for the one nearest the anchor. On a tie the first one found wins, since
      // only a strictly smaller distance replaces it.
      for (std::size_t m = 0; m < markers.size(); ++m) {
        const long long d = wrapped_distance2(cc.anchor.row, cc.anchor.col, markers[m].centre.row,
                                              markers[m].centre.col, raster.w);
        if (nearest < 0 || d < nearest) nearest = d, nearest_at = m;
      }
      cc.nearest_is_own = markers[nearest_at].centre.row == city.i && markers[nearest_at].centre.col == city.j;
    }
    // A city with no marker reports only that, not the nearest-marker failure as well.
    if (cc.marker_size == 0) out.failures.push_back("city " + cc.name + " found no marker");
    else if (!cc.nearest_is_own) out.failures.push_back("city " + cc.name + " lost its nearest marker to another city");
    if (cc.region.empty()) out.failures.push_back("city " + cc.name + " lies in no region");
    out.cities.push_back(cc);
  }
  for (const City& c : cities)
    if (c.landmark) out.landmarks.push_back(c.name);

  out.poi_sizes = component_sizes(raster, POI);
  out.threat_sizes = component_sizes(raster, THREAT);
  if (out.poi_sizes.empty()) out.failures.push_back("no point of interest");
  if (out.threat_sizes.empty()) out.failures.push_back("no threat zone");

  // Finds the region whose sectors include one named "<region> Exclusion Zone"; if several do, the
  // last one wins.
  for (std::size_t r = 0; r < sectors.size(); ++r)
    for (const Sector& s : sectors[r])
      if (s.name == layer.regions[r].name + " Exclusion Zone") out.zone_region = layer.regions[r].name;
  // Only a planet with threat cells needs a zone sector.
  if (!out.threat_sizes.empty() && out.zone_region.empty())
    out.failures.push_back("the threat zone became no exclusion-zone sector");
  // The lore that names a zone expects it in that region.
  if (const Json* lore = member_path(planet, {"lore_overrides", "sector_lore"})) {
    // zone_region holds a single name, so lore naming the zones of two regions always yields at
    // least one failure.
    for (const Region& r : layer.regions)
      if (member(*lore, r.name + " Exclusion Zone") && out.zone_region != r.name)
        out.failures.push_back("lore names a " + r.name + " Exclusion Zone, but the zone is not there");
  }
  return out;
}

std::string describe(const MapCheck& c) {
  std::ostringstream s;
  s << "classes:";
  // Every class count is printed, including zeros. Each city line then shows either "no marker" or
  // its snap distance and marker size.
  for (int k = 0; k < kTerrainClasses; ++k) s << ' ' << class_name(k) << '=' << c.classes[k];
  s << "\nborder-hint cells: " << c.border_hint_cells << "\nregions:\n";
  for (const auto& r : c.regions)
    s << "  " << r.name << ": anchor (" << r.anchor.row << ", " << r.anchor.col << ") on " << class_name(r.terrain)
      << ", " << r.cells << " cells, " << r.sectors << " sectors\n";
  s << "city markers: " << c.markers << "\ncities:\n";
  for (const auto& city : c.cities) {
    s << "  " << city.name << ": ";
    if (city.marker_size == 0)
      s << "no marker";
    else
      s << "snap d2=" << city.snap2 << ", marker " << city.marker_size << " cells"
        << (city.nearest_is_own ? "" : " (not its nearest)");
    s << ", region " << (city.region.empty() ? "none" : city.region) << '\n';
  }
  s << "landmarks:";
  for (const auto& l : c.landmarks) s << ' ' << l << ';';
  s << "\npoint-of-interest components:";
  for (int z : c.poi_sizes) s << ' ' << z;
  s << "\nthreat components:";
  for (int z : c.threat_sizes) s << ' ' << z;
  s << "\nexclusion zone in: " << (c.zone_region.empty() ? "none" : c.zone_region) << '\n';
  // Failures come last, one FAIL line each.
  for (const auto& f : c.failures) s << "FAIL: " << f << '\n';
  return s.str();
}

std::vector<std::uint8_t> raster_view(const TerrainRaster& raster, const std::vector<std::int16_t>& region_id,
                                      const Json& planet, int scale, int& width, int& height) {
  static const Json no_span = Json::object();
  // Only the continent window is drawn, rows i0 to i1-1 and columns j0 to j1-1, each cell as a
  // block of scale by scale pixels.
  const Window win = continent_window(value_or(member(planet, "continent_span"), no_span), raster.h, raster.w);
  const int rows = win.i1 - win.i0, cols = win.j1 - win.j0;
  width = cols * scale;
  height = rows * scale;
  static const std::uint8_t colour[kTerrainClasses][3] = {{40, 70, 160}, {220, 225, 170}, {160, 110, 60},
                                                          {70, 190, 210}, {110, 20, 40},  {60, 140, 60},
                                                          {200, 200, 200}, {250, 220, 40}, {190, 50, 180}};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  for (int e = 0; e < rows; ++e) {
    for (int k = 0; k < cols; ++k) {
      const int row = win.i0 + e, col = win.j0 + k, cell = row * raster.w + col;
      // Terrain values past the table take the last colour.
      const std::uint8_t* base = colour[std::min<int>(raster.terrain[cell], kTerrainClasses - 1)];
      std::uint8_t c[3] = {base[0], base[1], base[2]};
      // Regions tint their cells, so the split shows at a glance.
      static const std::uint8_t tint[8][3] = {{255, 80, 80}, {80, 80, 255}, {255, 255, 60}, {60, 255, 255},
                                              {255, 60, 255}, {255, 160, 40}, {140, 255, 90}, {120, 60, 200}};
      if (!region_id.empty() && region_id[cell] >= 0) {
        const std::uint8_t* t = tint[region_id[cell] % 8];
        // Blends three parts terrain colour with two parts tint: ocean (40,70,160) under the first
        // tint (255,80,80) gives (126,74,128). Ids cycle through eight tints, so region 8 looks
        // like region 0.
        for (int q = 0; q < 3; ++q) c[q] = static_cast<std::uint8_t>((c[q] * 3 + t[q] * 2) / 5);
      }
      // Rows are flipped, so the window's last row is drawn at the top of the picture.
      const int top = (rows - 1 - e) * scale, left = k * scale;
      for (int y = 0; y < scale; ++y)
        for (int x = 0; x < scale; ++x) put(left + x, top + y, c[0], c[1], c[2]);
      // A border hint paints a 2x2 red square in the block's top-left corner.
      if (!raster.borderHint.empty() && raster.borderHint[cell])
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x) put(left + x, top + y, 255, 0, 0);
      if (!region_id.empty()) {
        const int id = region_id[cell];
        // A black line goes on the right edge where the next column's region differs. Another goes
        // on the bottom edge where the raster row e-1, drawn just below, differs.
        if (k + 1 < cols && region_id[cell + 1] != id)
          for (int y = 0; y < scale; ++y) put(left + scale - 1, top + y, 0, 0, 0);
        if (e > 0 && region_id[cell - raster.w] != id)
          for (int x = 0; x < scale; ++x) put(left + x, top + scale - 1, 0, 0, 0);
      }
    }
  }
  auto mark = [&](const Json& entry, std::uint8_t shade) {
    const Cell a = anchor_cell(planet, entry, raster.h, raster.w);
    // Anchors use the same flipped coordinates. The inner square skips a one-pixel rim, so at
    // scale 2 or less nothing is drawn. Anchors outside the window land outside the picture and
    // put drops them.
    const int x0 = (a.col - win.j0) * scale, y0 = (win.i1 - 1 - a.row) * scale;
    for (int y = 1; y < scale - 1; ++y)
      for (int x = 1; x < scale - 1; ++x) put(x0 + x, y0 + y, shade, shade, shade);
  };
  // Region anchors are white and city anchors black; cities draw last, so a shared cell shows
  // black.
  for (const Json& r : list_of(planet, "regions")) mark(r, 255);
  for (const Json& c : list_of(planet, "cities")) mark(c, 0);
  return rgb;
}

}  // namespace vesko::mapgen

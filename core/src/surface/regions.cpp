/*
 * Divides land into named regions. When regions are configured, their anchors are snapped onto the
 * largest landmass to make seeds. Otherwise farthest-point sampling over every seventh
 * main-landmass cell picks them. Each seed may carry a start-cost bias looked up by name. All land
 * is grown from the seeds over terrain and border costs, and leftovers go to the nearest seed.
 * Each region records its cell count and a centre taken from the direction of its summed cell
 * vectors.
 */
#include "vesko/surface/regions.hpp"

#include <limits>

#include "vesko/math.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/costs.hpp"
#include "vesko/surface/grow.hpp"

namespace vesko::surface {

namespace {

// Owners are stored in 16 bits.
constexpr std::size_t kMaxRegions = 32767;

struct RegionSeed {
  int cell;
  std::string name;
  std::string lore;
};

std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : ""; }

// The main-landmass cell nearest to `cell`; columns do not wrap here, so an
// anchor never snaps across the longitude seam.
int snap_to_mainland(int cell, const Mask& main, int w) {
  // Returns -1 only when the main landmass is empty.
  if (main[cell]) return cell;
  const long long row = cell / w, col = cell % w;
  int best = -1;
  long long best_d = 0;
  for (std::size_t c = 0; c < main.size(); ++c) {
    if (!main[c]) continue;
    const long long dr = static_cast<long long>(c) / w - row, dc = static_cast<long long>(c) % w - col;
    const long long d = dr * dr + dc * dc;
    if (best < 0 || d < best_d) {
      best = static_cast<int>(c);
      best_d = d;
    }
  }
  return best;
}

std::vector<RegionSeed> anchored_seeds(const Json& list, const Json& planet, const Mask& main, int h,
                                       int w) {
  std::vector<RegionSeed> seeds;
  for (const Json& entry : list) {
    // Configured entries past kMaxRegions are ignored.
    if (seeds.size() == kMaxRegions) break;
    const Cell at = anchored_cell(entry, planet, h, w);
    const int cell = snap_to_mainland(at.row * w + at.col, main, w);
    if (cell < 0) continue;  // no land at all
    seeds.push_back({cell, text_or_empty(member(entry, "name")), text_or_empty(member(entry, "lore"))});
  }
  return seeds;
}

std::vector<RegionSeed> generated_seeds(const Json& planet, const Mask& main, int h, int w,
                                        std::uint32_t planet_seed) {
  std::vector<int> candidates;
  // Only every 7th cell index is a candidate, so generated seeds never fall on the others.
  for (std::size_t c = 0; c < main.size(); c += 7)
    if (main[c]) candidates.push_back(static_cast<int>(c));
  std::vector<RegionSeed> seeds;
  if (candidates.empty()) return seeds;

  const double wanted = number_or(member_path(planet, {"generation", "regions"}), 5);
  const double count = static_cast<double>(candidates.size());
  // The count is capped by the candidates available and by the 16-bit owner limit.
  const double limit = std::min({wanted, count, static_cast<double>(kMaxRegions)});
  const auto& names = generated_region_names();

  Rng g(planet_seed);
  const CellVectors vectors(h, w);
  std::vector<Vec3> at(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) at[k] = vectors.at(candidates[k]);
  std::vector<double> nearest(candidates.size(), std::numeric_limits<double>::infinity());

  // Only the first seed comes from the generator, via its next value scaled by the candidate
  // count; later seeds follow deterministically from it.
  std::size_t chosen = static_cast<std::size_t>(g.next() * count);
  for (;;) {
    // Names cycle, so the 13th seed is named Northreach again.
    seeds.push_back({candidates[chosen], names[seeds.size() % names.size()], ""});
    // At least one seed is always placed, even when the configured count is 0 or negative.
    if (!(static_cast<double>(seeds.size()) < limit)) break;
    const Vec3 s = at[chosen];
    double far = -1;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const double dx = at[k].x - s.x, dy = at[k].y - s.y, dz = at[k].z - s.z;
      const double d = dx * dx + dy * dy + dz * dz;
      if (d < nearest[k]) nearest[k] = d;
      // nearest[k] holds the squared chord distance from candidate k to its closest seed so far,
      // and chosen candidates sit at 0. The next seed is the candidate that maximises it, with
      // ties kept by the lower index.
      if (nearest[k] > far) {
        far = nearest[k];
        chosen = k;
      }
    }
  }
  return seeds;
}

}  // namespace

const std::array<const char*, 12>& generated_region_names() {
  static const std::array<const char*, 12> names = {
      "Northreach", "Ashfall",  "Stonehollow", "Greywater", "Highmarch",  "Dunefall",
      "Coldharbor", "Ironvale", "Saltmere",    "Emberlands", "Thornwood", "Farrow Coast"};
  return names;
}

Cell anchored_cell(const Json& entry, const Json& planet, int h, int w) {
  static const Json no_span = Json::object();
  const Json& span = value_or(member(planet, "continent_span"), no_span);
  const Json* anchor = member(entry, "anchor");
  auto coordinate = [&](std::size_t k) {
    // A missing anchor or coordinate becomes 0.5, the window centre.
    return anchor && anchor->is_array() && anchor->size() > k ? number_or(&*std::next(anchor->begin(), k), 0.5)
                                                              : 0.5;
  };
  return anchor_to_cell(span, h, w, coordinate(0), coordinate(1));
}

std::size_t configured_region_count(const Json& planet) {
  const Json* list = member(planet, "regions");
  return list && list->is_array() ? list->size() : 0;
}

// Trig is computed once per row and once per column rather than once per cell.
CellVectors::CellVectors(int h, int w) : w_(w), cos_lat_(h), sin_lat_(h), cos_lon_(w), sin_lon_(w) {
  for (int i = 0; i < h; ++i) {
    cos_lat_[i] = vmath::cos(cell_lat(i, h));
    sin_lat_[i] = vmath::sin(cell_lat(i, h));
  }
  for (int j = 0; j < w; ++j) {
    cos_lon_[j] = vmath::cos(cell_lon(j, w));
    sin_lon_[j] = vmath::sin(cell_lon(j, w));
  }
}

LatLon cells_centre(const std::vector<int>& cells, const CellVectors& vectors) {
  double x = 0, y = 0, z = 0;
  for (int c : cells) {
    const Vec3 v = vectors.at(c);
    x += v.x;
    y += v.y;
    z += v.z;
  }
  double len = vmath::sqrt(x * x + y * y + z * z);
  // An empty or fully cancelling cell set gives zero length; using 1 avoids dividing by zero.
  if (len == 0) len = 1;
  return {vmath::asin(y / len) * 180 / vmath::pi, vmath::atan2(z, x) * 180 / vmath::pi};
}

RegionLayer build_regions(const TerrainRaster& raster, const Json& planet, std::uint32_t planet_seed) {
  const int h = raster.h, w = raster.w;
  const std::size_t n = static_cast<std::size_t>(h) * w;
  RegionLayer layer;
  layer.regionId.assign(n, -1);

  const Mask land = land_mask(raster);
  const Mask main = largest_component(land, h, w);

  static const Json no_costs = Json::object();
  const Json& terrain_costs = value_or(member(planet, "terrain_costs"), no_costs);
  // Unlike the sector costs, region growth also respects painted border hints.
  Costs costs = cost_map(raster, terrain_costs);
  add_border_costs(costs, raster, terrain_costs);

  const Json* configured = member(planet, "regions");
  const std::vector<RegionSeed> seeds =
      configured && configured->is_array() && !configured->empty()
          ? anchored_seeds(*configured, planet, main, h, w)
          : generated_seeds(planet, main, h, w, planet_seed);
  if (seeds.empty()) return layer;

  std::vector<int> cells(seeds.size());
  std::vector<double> bias(seeds.size());
  const Json* biases = member(planet, "region_size_bias");
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    cells[k] = seeds[k].cell;
    // Biases are keyed by region name; a positive bias raises that seed's start cost, so its
    // region tends to come out smaller.
    bias[k] = biases ? number_or(member(*biases, seeds[k].name), 0) : 0;
  }

  // Growth runs over all land, not only the main landmass, so land unreachable from any seed gets
  // no owner here and fill_unreached hands it to the nearest seed.
  Owners owner = grow(costs, land, h, w, cells, bias);
  fill_unreached(owner, land, w, cells);

  std::vector<std::vector<int>> owned(seeds.size());
  for (std::size_t c = 0; c < n; ++c) {
    if (owner[c] < 0) continue;
    // Owner indices fit in int16 because the seed count is capped at kMaxRegions.
    layer.regionId[c] = static_cast<std::int16_t>(owner[c]);
    owned[owner[c]].push_back(static_cast<int>(c));
  }

  const CellVectors vectors(h, w);
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    Region r;
    r.id = static_cast<int>(k);
    r.name = seeds[k].name;
    r.lore = seeds[k].lore;
    r.cells = static_cast<int>(owned[k].size());
    const LatLon centre = cells_centre(owned[k], vectors);
    r.lat = centre.lat;
    r.lon = centre.lon;
    r.seedCell = seeds[k].cell;
    layer.regions.push_back(std::move(r));
  }
  return layer;
}

}  // namespace vesko::surface

/*
 * Splits one region's cells into named sectors. build_sectors gathers the region's cells, then
 * seeds a generator from the configured region count, the region name and the planet seed. It
 * places seeds in a fixed order (cities, points of interest, the exclusion zone, then countryside)
 * and grows ownership outward from them over the costs. Each seed that ends up owning cells
 * becomes a Sector with population, stats and a centre. The single generator g is shared by the
 * name pool, seed placement and each sector's population and stats, so any change in the order of
 * draws changes every later result.
 */
#include "vesko/surface/sectors.hpp"

#include <algorithm>
#include <limits>

#include "vesko/math.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/grow.hpp"
#include "vesko/surface/stats.hpp"

namespace vesko::surface {

namespace {

// Sector ids are stored in 16 bits.
constexpr std::size_t kMaxSectors = 32767;
// Farthest-point choice samples this many cells in larger regions.
constexpr std::size_t kCandidateCap = 4000;

// A seed before growth: cell is a flat index row * w + col, blob is the city's blob size (0 for
// other seeds), and reach2 is a squared distance in the same units as wrapped_distance2.
struct SectorSeed {
  int cell;
  std::string name;
  std::optional<std::string> threat;
  bool colonized;
  int blob;
  double reach2;  // cities only
};

// Values read from planet.sector_generation; read_settings supplies the fallback for each missing
// or non-numeric key.
struct Settings {
  double min_sectors, background, max_poi, radius_base, radius_per_sqrt;
};

Settings read_settings(const Json& planet) {
  auto get = [&](std::string_view key, double fallback) {
    return number_or(member_path(planet, {"sector_generation", key}), fallback);
  };
  return {get("min_sectors_per_region", 3), get("background_sectors_per_region", 2),
          get("max_poi_sectors_per_region", 3), get("city_radius_base", 3),
          get("city_radius_per_sqrt_blob_px", 0.55)};
}

// Pool of suffixes, reshuffled with the region's generator whenever it runs dry.
class NamePool {
 public:
  // The constructor already shuffles with g, so building the pool consumes draws before any seed
  // is placed.
  NamePool(std::string region, Rng& g) : region_(std::move(region)), g_(g) { refill(); }
  // Names come off the back of the shuffled list; once all twelve suffixes are used, the pool is
  // reshuffled and names can repeat.
  std::string take() {
    if (pool_.empty()) refill();
    std::string suffix = pool_.back();
    pool_.pop_back();
    return region_ + " " + suffix;
  }

 private:
  void refill() {
    pool_.assign(sector_name_suffixes().begin(), sector_name_suffixes().end());
    shuffle(pool_, g_);
  }
  std::string region_;
  Rng& g_;
  std::vector<std::string> pool_;
};

// True only when the list is an array holding a string exactly equal to name.
bool listed(const Json* list, const std::string& name) {
  if (!list || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(),
                     [&](const Json& v) { return v.is_string() && v.get_ref<const std::string&>() == name; });
}

std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : ""; }

// Components of `cls` cells inside the region.
std::vector<std::vector<int>> class_components(const TerrainRaster& raster, const Mask& region, std::uint8_t cls) {
  // The mask is 1 where a cell lies in the region and has class cls; its components are then found
  // over the whole raster.
  Mask mask(region.size());
  for (std::size_t c = 0; c < mask.size(); ++c) mask[c] = region[c] && raster.terrain[c] == cls ? 1 : 0;
  return components(mask, raster.h, raster.w);
}

// Adds countryside seeds by farthest-point choice over the region's cells.
void add_countryside(std::vector<SectorSeed>& seeds, const std::vector<int>& cells, double target, int w,
                     Rng& g, NamePool& names) {
  // Cells are decoded as row a / w and column a % w; the squared distance lets columns wrap
  // around.
  auto distance = [w](int a, int b) { return wrapped_distance2(a / w, a % w, b / w, b % w, w); };
  const double total = static_cast<double>(cells.size());
  // Countryside stops at the target, once there are as many seeds as region cells, or at
  // kMaxSectors.
  auto wanted = [&] {
    const double n = static_cast<double>(seeds.size());
    return n < target && n < total && seeds.size() < kMaxSectors;
  };
  auto add = [&](int cell) { seeds.push_back({cell, names.take(), std::nullopt, false, 0, 0}); };

  // In smaller regions every cell is a candidate, so the choice is exact and draws nothing from g.
  if (cells.size() <= kCandidateCap) {
    // Candidates are fixed, so each keeps its distance to the nearest seed.
    std::vector<long long> nearest(cells.size(), std::numeric_limits<long long>::max());
    // The number of seeds already folded into nearest; each round only adds the distances to seeds
    // placed since the last round.
    std::size_t seen = 0;
    while (wanted()) {
      for (; seen < seeds.size(); ++seen)
        for (std::size_t k = 0; k < cells.size(); ++k)
          nearest[k] = std::min(nearest[k], distance(cells[k], seeds[seen].cell));
      std::size_t best = 0;
      for (std::size_t k = 1; k < cells.size(); ++k)
        if (nearest[k] > nearest[best]) best = k;
      add(cells[best]);
    }
    return;
  }
  // In larger regions each round draws 4000 cells with replacement and measures each against every
  // seed. That costs 4000 times the seed count per round, and it consumes generator draws.
  std::vector<int> candidates(kCandidateCap);
  while (wanted()) {
    for (int& c : candidates) c = cells[pick_index(g, cells.size())];
    int best = -1;
    long long best_d = -1;
    for (int c : candidates) {
      long long d = std::numeric_limits<long long>::max();
      for (const SectorSeed& s : seeds) d = std::min(d, distance(c, s.cell));
      // Distances are never negative, so the first candidate always replaces best = -1.
      if (d > best_d) {
        best_d = d;
        best = c;
      }
    }
    add(best);
  }
}

// The region's cells in index order, with what the seeding needs to know.
struct RegionCells {
  std::vector<int> cells;
  Mask inside;
  bool any_poi = false, any_threat = false;
};

// Cells are scanned in index order, so rc.cells is ascending. The any_ flags let place_seeds skip
// the component search when a class is absent.
RegionCells region_cells(const TerrainRaster& raster, const std::vector<std::int16_t>& regionId, int id) {
  RegionCells rc;
  rc.inside.assign(regionId.size(), 0);
  for (std::size_t c = 0; c < regionId.size(); ++c) {
    if (regionId[c] != id) continue;
    rc.inside[c] = 1;
    rc.cells.push_back(static_cast<int>(c));
    rc.any_poi = rc.any_poi || raster.terrain[c] == POI;
    rc.any_threat = rc.any_threat || raster.terrain[c] == THREAT;
  }
  return rc;
}

// Cities first, then points of interest, the exclusion zone, and countryside
// up to the target. Returns how many leading seeds are cities.
std::size_t place_seeds(std::vector<SectorSeed>& seeds, const TerrainRaster& raster, const Json& planet,
                        const Region& region, const std::vector<City>& cities, const RegionCells& rc, Rng& g,
                        NamePool& names) {
  const int h = raster.h, w = raster.w;
  const Settings set = read_settings(planet);
  const Json* extreme = member_path(planet, {"lore_overrides", "extreme_threat_cities"});
  for (const City& city : cities) {
    // Only cities of this region count; once kMaxSectors is reached, the remaining cities are
    // skipped.
    if (city.regionId != region.id || seeds.size() == kMaxSectors) continue;
    // For example, base 3, per_sqrt 0.55 and a blob of 100 give reach 3 + 0.55 * 10 = 8.5 and
    // reach2 72.25.
    const double reach = set.radius_base + set.radius_per_sqrt * vmath::sqrt(static_cast<double>(city.blobSize));
    seeds.push_back({city.cell, city.name,
                     listed(extreme, city.name) ? std::optional<std::string>("Extreme") : std::nullopt, true,
                     city.blobSize, reach * reach});
  }
  // Cities are exactly the leading city_seeds entries, which assign_cells relies on to tell city
  // owners from the rest.
  const std::size_t city_seeds = seeds.size();

  auto pois = rc.any_poi ? class_components(raster, rc.inside, POI) : std::vector<std::vector<int>>{};
  // A stable sort by size, largest first, keeps equal-sized components in their found order, so
  // the pick is repeatable.
  std::stable_sort(pois.begin(), pois.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // k is compared as a double, so a setting of 2.5 still admits a third component.
  for (std::size_t k = 0; static_cast<double>(k) < set.max_poi && k < pois.size(); ++k) {
    const Cell centre = component_centre(pois[k], h, w);
    const int cell = centre.row * w + centre.col;
    // The centre of a curved component can fall outside the region; that component then gets no
    // seed.
    if (rc.inside[cell] && seeds.size() < kMaxSectors) seeds.push_back({cell, names.take(), "Elevated", false, 0, 0});
  }

  const auto threats = rc.any_threat ? class_components(raster, rc.inside, THREAT) : std::vector<std::vector<int>>{};
  if (!threats.empty()) {
    // On equal sizes the first-found threat component is kept.
    const std::vector<int>* largest = &threats.front();
    for (const auto& t : threats)
      if (t.size() > largest->size()) largest = &t;
    const Cell centre = component_centre(*largest, h, w);
    const int cell = centre.row * w + centre.col;
    if (rc.inside[cell] && seeds.size() < kMaxSectors)
      seeds.push_back({cell, region.name + " Exclusion Zone", "Extreme", false, 0, 0});
  }

  // The target is taken before the fallback seed. For example, one city and one point of interest
  // with background 2 and minimum 3 give max(4, 3) = 4.
  const double target = std::max(static_cast<double>(seeds.size()) + set.background, set.min_sectors);
  // A region with no special seeds gets one random cell, so the countryside has something to
  // measure from; rc.cells is non-empty here because build_sectors returns early otherwise.
  if (seeds.empty()) {
    const int cell = rc.cells[pick_index(g, rc.cells.size())];
    seeds.push_back({cell, names.take(), std::nullopt, false, 0, 0});
  }
  add_countryside(seeds, rc.cells, target, w, g, names);
  return city_seeds;
}

// Grows the seeds inside the region; a city's sector then ends at its reach
// and hands its outskirts to the nearest countryside seed.
Owners assign_cells(const Costs& costs, int h, int w, const RegionCells& rc, const std::vector<SectorSeed>& seeds,
                    std::size_t city_seeds) {
  // seed_cells[k] belongs to seeds[k], so owner values are seed indices.
  std::vector<int> seed_cells(seeds.size());
  for (std::size_t k = 0; k < seeds.size(); ++k) seed_cells[k] = seeds[k].cell;
  Owners owner = grow(costs, rc.inside, h, w, seed_cells);
  fill_unreached(owner, rc.inside, w, seed_cells);
  // Reassignment needs both a city and a countryside seed to receive outskirts.
  if (city_seeds == 0 || seeds.size() == city_seeds) return owner;

  std::vector<int> others;
  for (std::size_t k = city_seeds; k < seeds.size(); ++k) others.push_back(static_cast<int>(k));
  for (int c : rc.cells) {
    const int o = owner[c];
    // Skips cells that are unowned (negative) or held by countryside.
    if (o < 0 || static_cast<std::size_t>(o) >= city_seeds) continue;
    const int s = seeds[o].cell;
    const long long d = wrapped_distance2(c / w, c % w, s / w, s % w, w);
    // Cells beyond the city's squared reach go to the nearest countryside seed among others.
    if (static_cast<double>(d) > seeds[o].reach2) owner[c] = nearest_seed(c, w, seed_cells, others);
  }
  return owner;
}

}  // namespace

const std::array<const char*, 12>& sector_name_suffixes() {
  static const std::array<const char*, 12> suffixes = {
      "Approach", "Hinterlands", "Frontier", "Basin",    "Reach",  "Marches",
      "Overlook", "Flats",       "Crossing", "Hollow", "Ridge Line", "Waystation"};
  return suffixes;
}

std::vector<Sector> build_sectors(const TerrainRaster& raster, const Json& planet, const Costs& costs,
                                  const std::vector<std::int16_t>& regionId, const Region& region,
                                  const std::vector<City>& cities, std::vector<std::int16_t>& sectorIndex,
                                  std::uint32_t planet_seed) {
  const RegionCells rc = region_cells(raster, regionId, region.id);
  if (rc.cells.empty()) return {};

  // The generator depends on the region's name and the configured count, not on its id.
  const std::string key = std::to_string(configured_region_count(planet)) + ":" + region.name;
  Rng g(hash_text(key) ^ planet_seed);
  NamePool names(region.name, g);
  std::vector<SectorSeed> seeds;
  const std::size_t city_seeds = place_seeds(seeds, raster, planet, region, cities, rc, g, names);
  const Owners owner = assign_cells(costs, raster.h, raster.w, rc, seeds, city_seeds);

  // Each seed's cells, in ascending cell order.
  std::vector<std::vector<int>> owned(seeds.size());
  for (int c : rc.cells)
    if (owner[c] >= 0) owned[owner[c]].push_back(c);

  const CellVectors vectors(raster.h, raster.w);
  const Json* sector_lore = member_path(planet, {"lore_overrides", "sector_lore"});
  static const Json none;
  const Json* defs = member_path(planet, {"stats", "sector"});
  std::vector<Sector> sectors;
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    // Seeds that own no cells are dropped, so s.id counts kept sectors and can differ from the
    // seed index.
    if (owned[k].empty()) continue;  // its name is not reused
    const SectorSeed& seed = seeds[k];
    Sector s;
    s.id = static_cast<int>(sectors.size());
    s.name = seed.name;
    // Lore is looked up by sector name; a missing or non-string entry gives empty text.
    s.lore = sector_lore ? text_or_empty(member(*sector_lore, seed.name)) : "";
    s.colonized = seed.colonized;
    s.threat = seed.threat;
    // Population first, then stats, from the same generator.
    s.population = sector_population(g, planet, seed.colonized, seed.blob);
    StatContext ctx;
    ctx.rng = &g;
    ctx.population = s.population;
    ctx.colonized = seed.colonized;
    ctx.threat = seed.threat;
    // With no definitions an empty Json is passed, for which evaluate_stats returns an empty
    // object.
    s.stats = evaluate_stats(defs ? *defs : none, ctx);
    // Pinned values replace the drawn ones after the draws, so the generator sequence is the same
    // with or without overrides.
    apply_stat_overrides(s.stats, planet, s.name);
    s.cells = static_cast<int>(owned[k].size());
    const LatLon centre = cells_centre(owned[k], vectors);
    s.lat = centre.lat;
    s.lon = centre.lon;
    // Only the region's owned cells are written; the rest of sectorIndex is left as it was.
    for (int c : owned[k]) sectorIndex[c] = static_cast<std::int16_t>(s.id);
    sectors.push_back(std::move(s));
  }
  return sectors;
}

}  // namespace vesko::surface

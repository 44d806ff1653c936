/*
 * Tests build_sectors on hand-drawn rasters that are treated as a single region. OneRegion marks
 * land cells with region id 0 and all other cells with -1. Its run resets the per-cell sector
 * index, builds a cost map from empty settings and calls build_sectors. city and settings build
 * the city and planet inputs. Several tests replay the region generator to predict sector names
 * and draws. They seed an Rng with the hash of "count:name" xor the seed, then shuffle the suffix
 * pool in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "surface_fixture.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/sectors.hpp"

using namespace vesko;
using namespace vesko::surface;
using namespace vesko::surface::testing;

namespace {

// One region made of every land cell of the raster.
struct OneRegion {
  TerrainRaster raster;
  // Region id per cell, 0 for land and -1 elsewhere, in the raster's row-major order.
  std::vector<std::int16_t> ids;
  Region region;
  // Output of build_sectors: the sector id of each cell, or -1 where no sector owns it. Each run
  // overwrites it.
  std::vector<std::int16_t> index;

  // region.cells counts the land cells, so tests can check that the sector cell counts add up to
  // the whole region.
  explicit OneRegion(TerrainRaster r, std::string name = "Vale") : raster(std::move(r)) {
    for (auto t : raster.terrain) ids.push_back(is_land(t) ? 0 : -1);
    region.name = std::move(name);
    region.cells = static_cast<int>(std::count(ids.begin(), ids.end(), 0));
  }

  // Seed 9 is the default, so runs without an explicit seed stay reproducible.
  std::vector<Sector> run(const Json& planet, const std::vector<City>& cities = {}, std::uint32_t seed = 9) {
    // Resetting before each call lets one OneRegion be run twice. The index of a later run then
    // carries no ids left over from an earlier one.
    index.assign(ids.size(), -1);
    const Costs costs = cost_map(raster, J("{}"));
    return build_sectors(raster, planet, costs, ids, region, cities, index, seed);
  }
};

// cell is row * w + col, so w must equal the raster width. regionId 0 puts the city in OneRegion's
// region.
City city(std::string name, int row, int col, int w, int blob = 0) {
  City c;
  c.name = std::move(name);
  c.i = row;
  c.j = col;
  c.cell = row * w + col;
  c.regionId = 0;
  c.blobSize = blob;
  return c;
}

// Builds a planet holding only sector_generation. Other keys such as regions, stats or
// lore_overrides are added by the tests that need them.
Json settings(double min, double background, double max_poi = 3) {
  Json p = Json::object();
  p["sector_generation"] = Json{{"min_sectors_per_region", min},
                                {"background_sectors_per_region", background},
                                {"max_poi_sectors_per_region", max_poi}};
  return p;
}

// A mutable copy of the suffix pool, so a replayed Rng can shuffle it the same way build_sectors
// does.
std::vector<std::string> suffixes() {
  return {sector_name_suffixes().begin(), sector_name_suffixes().end()};
}

// Reads the sector of (row, col) from the last run. Row 0 is the first drawn string.
int sector_at(const OneRegion& o, int row, int col) { return o.index[row * o.raster.w + col]; }

}  // namespace

// Target = max(cities + background, minimum), capped by the land cells. For example, one city,
// background 2 and minimum 3 give max(1 + 2, 3) = 3. Two land cells with minimum 5 give only 2.
TEST(Sectors, TargetIsSeedsPlusBackgroundButAtLeastTheMinimum) {
  struct Case {
    const char* name;
    TerrainRaster raster;
    double min, background;
    int cities;
    std::size_t expected;
  };
  const Case cases[] = {
      {"one city: max(1 + 2, 3)", filled(10, 20, LAND), 3, 2, 1, 3},
      {"two cities: max(2 + 2, 3)", filled(10, 20, LAND), 3, 2, 2, 4},
      {"no seed: one random seed", filled(10, 20, LAND), 1, 0, 0, 1},
      {"minimum above seeds plus background", filled(10, 20, LAND), 6, 1, 1, 6},
      {"two cells cannot hold five sectors", draw({"..##....."}), 5, 0, 0, 2},
  };
  for (const auto& c : cases) {
    OneRegion o(c.raster);
    std::vector<City> cities;
    // Cities sit at (2, 3) and (2, 13), so two cities never share a cell.
    for (int k = 0; k < c.cities; ++k) cities.push_back(city("C" + std::to_string(k), 2, 3 + 10 * k, o.raster.w));
    const auto sectors = o.run(settings(c.min, c.background), cities);
    ASSERT_EQ(sectors.size(), c.expected) << c.name;
    int cells = 0;
    for (std::size_t k = 0; k < sectors.size(); ++k) {
      EXPECT_EQ(sectors[k].id, static_cast<int>(k)) << c.name;
      EXPECT_GT(sectors[k].cells, 0) << c.name;
      // Colonized exactly for the first c.cities ids, so city sectors come before every other
      // seed.
      EXPECT_EQ(sectors[k].colonized, static_cast<int>(k) < c.cities) << c.name;
      cells += sectors[k].cells;
    }
    EXPECT_EQ(cells, o.region.cells) << c.name;
    // Every land cell gets a sector and no ocean cell does.
    for (std::size_t cell = 0; cell < o.ids.size(); ++cell)
      EXPECT_EQ(o.index[cell] >= 0, o.ids[cell] == 0) << c.name << " cell " << cell;
  }
}

TEST(Sectors, GeneratorKeyNamePoolAndFreshShuffleAfterTwelve) {
  // The generator is seeded from "{configured region count}:{region name}".
  struct Case {
    const char* regions;
    const char* key;
  };
  // The key uses the configured region count, not the region's position. Two configured regions
  // give "2:Vale" even though this region is named Vale.
  const Case cases[] = {{"[]", "0:Vale"}, {R"([{"name": "Vale"}, {"name": "Dale"}])", "2:Vale"}};
  for (const auto& c : cases) {
    OneRegion o(filled(20, 40, LAND));
    Json p = settings(14, 0);
    p["regions"] = J(c.regions);
    const std::uint32_t seed = 31337;
    const auto sectors = o.run(p, {}, seed);
    ASSERT_EQ(sectors.size(), 14u) << c.key;

    // Replay order: shuffle the pool, then one draw for the random seed cell, then a second
    // shuffle once the first pool is used up.
    Rng m(hash_text(c.key) ^ seed);
    auto pool = suffixes();
    shuffle(pool, m);
    // 800 is the number of cells in the 20 x 40 raster, so the draw scales to a cell index.
    const int first_cell = static_cast<int>(m.next() * 800);  // the one random seed
    auto second_pool = suffixes();
    shuffle(second_pool, m);

    EXPECT_EQ(o.index[first_cell], 0) << c.key;
    // Names come from the back of the shuffled pool: sector k takes pool[11 - k].
    for (int k = 0; k < 12; ++k) EXPECT_EQ(sectors[k].name, "Vale " + pool[11 - k]) << c.key << " " << k;
    EXPECT_EQ(sectors[12].name, "Vale " + second_pool[11]) << c.key;
    EXPECT_EQ(sectors[13].name, "Vale " + second_pool[10]) << c.key;
    for (const auto& s : sectors) {
      EXPECT_FALSE(s.colonized);
      EXPECT_FALSE(s.threat.has_value());
    }
  }
}

// Minimum and background are 0, so only point-of-interest components become seeds. They are taken
// largest first: 6 cells, then 4, then 1, until max_poi is reached.
TEST(Sectors, PointsOfInterestLargestFirstUpToTheMaximum) {
  OneRegion o(draw({
      "##########################",
      "#PPP######################",
      "#PPP#######PP#############",
      "###########PP########P####",
      "##########################",
  }));
  const auto sectors = o.run(settings(0, 0, 2));
  ASSERT_EQ(sectors.size(), 2u);
  for (const auto& s : sectors) {
    EXPECT_EQ(s.threat, std::optional<std::string>("Elevated"));
    EXPECT_FALSE(s.colonized);
    EXPECT_EQ(s.name.rfind("Vale ", 0), 0u);
  }
  // Centres: (2, 2) for the six cells, (3, 12) for the four; the single cell gets none.
  EXPECT_EQ(sector_at(o, 2, 2), 0);
  EXPECT_EQ(sector_at(o, 3, 12), 1);

  // Raising max_poi to 3 admits the single cell at (3, 21) as the third seed.
  const auto three = o.run(settings(0, 0, 3));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(sector_at(o, 3, 21), 2);
}

// The ring's centre (2, 2) is ocean, outside the region, so the ring seeds nothing. Minimum 1 then
// adds one random seed with no threat.
TEST(Sectors, RingShapedPointOfInterestCentredOutsideTheRegionMakesNoSector) {
  OneRegion o(draw({
      "#######",
      "#PPP###",
      "#P.P###",
      "#PPP###",
      "#######",
  }));
  const auto sectors = o.run(settings(1, 0));
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_FALSE(sectors[0].threat.has_value()) << "only the fallback random seed";
}

// The 6-cell threat block becomes the Exclusion Zone with threat Extreme. Its lore is looked up by
// the full sector name. Sectors 1 and 2 still take pool[11] and pool[10], so the zone uses no pool
// name.
TEST(Sectors, ExclusionZoneFromTheLargestThreatTakesNoPoolName) {
  OneRegion o(draw({
      "##############################",
      "#TT#########TTT###############",
      "############TTT###############",
      "##############################",
  }));
  Json p = settings(3, 0);
  p["lore_overrides"] = J(R"({"sector_lore": {"Vale Exclusion Zone": "Keep out."}})");
  const std::uint32_t seed = 4;
  const auto sectors = o.run(p, {}, seed);
  ASSERT_EQ(sectors.size(), 3u);
  EXPECT_EQ(sectors[0].name, "Vale Exclusion Zone");
  EXPECT_EQ(sectors[0].threat, std::optional<std::string>("Extreme"));
  EXPECT_EQ(sectors[0].lore, "Keep out.");
  EXPECT_EQ(sector_at(o, 1, 13), 0);

  // "0:Vale" because the planet configures no regions.
  Rng m(hash_text("0:Vale") ^ seed);
  auto pool = suffixes();
  shuffle(pool, m);
  EXPECT_EQ(sectors[1].name, "Vale " + pool[11]);
  EXPECT_EQ(sectors[2].name, "Vale " + pool[10]);
  EXPECT_EQ(sectors[1].lore, "");
}

TEST(Sectors, CityHandsItsOutskirtsToTheCountryside) {
  struct Case {
    const char* name;
    int blob;
    double min;
    int expected_city_cells;
  };
  // A 3 x 40 strip with the city at (1, 5). Reach 3 covers 7 + 5 + 5 cells,
  // reach 3 + 0.5 * 2 = 4 covers 9 + 7 + 7.
  const Case cases[] = {
      {"reach 3", 0, 2, 17},
      {"reach 4 from a marker of 4 cells", 4, 2, 23},
      {"no other seed keeps everything", 0, 1, 120},
  };
  for (const auto& c : cases) {
    OneRegion o(filled(3, 40, LAND));
    Json p = settings(c.min, 0);
    // A marker of 4 cells adds 0.5 * sqrt(4) = 1 to the base reach of 3.
    p["sector_generation"]["city_radius_per_sqrt_blob_px"] = 0.5;
    const auto sectors = o.run(p, {city("Hub", 1, 5, 40, c.blob)});
    ASSERT_GE(sectors.size(), 1u) << c.name;
    EXPECT_EQ(sectors[0].name, "Hub") << c.name;
    EXPECT_TRUE(sectors[0].colonized) << c.name;
    EXPECT_EQ(sectors[0].cells, c.expected_city_cells) << c.name;
  }
}

// Both cities sit on (2, 5), so Shadow owns no cell and is dropped. The random seed that remains
// is renumbered to id 1.
TEST(Sectors, ASeedThatOwnsNothingIsDroppedAndIdsStayDense) {
  OneRegion o(filled(6, 30, LAND));
  const auto sectors = o.run(settings(3, 0), {city("Twin", 2, 5, 30), city("Shadow", 2, 5, 30)});
  ASSERT_EQ(sectors.size(), 2u);
  EXPECT_EQ(sectors[0].name, "Twin");
  EXPECT_EQ(sectors[1].id, 1);
  EXPECT_FALSE(sectors[1].colonized);
  for (const auto& s : sectors) EXPECT_NE(s.name, "Shadow");
}

TEST(Sectors, LargeRegionsSampleCandidatesAndSpreadSeeds) {
  OneRegion o(filled(80, 80, LAND));  // 6400 cells: candidates are sampled
  const auto a = o.run(settings(6, 0), {}, 21);
  // Copied before the second run, which resets o.index.
  const auto first_index = o.index;
  const auto b = o.run(settings(6, 0), {}, 21);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(first_index, o.index);
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].name, b[k].name);
    EXPECT_EQ(a[k].cells, b[k].cells);
    // 6400 / 6 / 4 is 266 cells, a quarter of an even share.
    EXPECT_GT(a[k].cells, 6400 / 6 / 4) << "farthest-point seeds split the square roughly evenly";
  }
}

// Ember is listed in extreme_threat_cities, so its sector's threat is forced to Extreme. As a city
// it is colonized, so the status row reads Colonized.
TEST(Sectors, ForcedThreatAndColonizedStatusDrawNothing) {
  // With the threat forced and the status fixed, the number that follows
  // sees the same draw as when those rows are absent.
  const char* full = R"([{"label": "Threat", "type": "threat", "choices": ["Nominal", "Guarded"]},
                         {"label": "Status", "type": "status", "choices": ["Outpost"]},
                         {"label": "Roll", "type": "number", "range": [0, 1000000000]}])";
  const char* bare = R"([{"label": "Roll", "type": "number", "range": [0, 1000000000]}])";
  auto run = [](const char* defs, bool extreme) {
    OneRegion o(filled(4, 10, LAND));
    Json p = settings(1, 0);
    p["stats"] = Json{{"sector", J(defs)}};
    if (extreme) p["lore_overrides"] = J(R"({"extreme_threat_cities": ["Ember"]})");
    return o.run(p, {city("Ember", 1, 1, 10)});
  };
  const auto forced = run(full, true);
  const auto plain = run(bare, false);
  ASSERT_EQ(forced.size(), 1u);
  EXPECT_EQ(forced[0].threat, std::optional<std::string>("Extreme"));
  EXPECT_EQ(forced[0].stats["Threat"], "Extreme");
  EXPECT_EQ(forced[0].stats["Status"], "Colonized");
  // Equal Roll and population with and without the threat and status rows show that those rows
  // consume no draws.
  EXPECT_EQ(forced[0].stats["Roll"], plain[0].stats["Roll"]);
  EXPECT_EQ(forced[0].population, plain[0].population);
  // Without the override the city's sector has no threat, even though a threat row is defined.
  EXPECT_EQ(run(full, false)[0].threat, std::nullopt);
}

TEST(Sectors, PopulationsAndStatsFollowTheRegionGenerator) {
  OneRegion o(filled(10, 20, LAND));
  Json p = settings(3, 0);
  p["population"] = J(R"({"colonized": [1000, 90000], "wild": [0, 0]})");
  p["stats"] = J(R"({"sector": [{"label": "Population", "type": "population", "zero_label": "Empty"},
                                 {"label": "Roll", "type": "number", "range": [1, 6]}]})");
  const std::uint32_t seed = 123;
  const auto sectors = o.run(p, {city("Hub", 5, 5, 20, 100)}, seed);
  ASSERT_EQ(sectors.size(), 3u);

  // Replay: shuffle, then the city's population and roll, then only rolls,
  // because a wild range of [0, 0] draws nothing.
  Rng m(hash_text("0:Vale") ^ seed);
  auto pool = suffixes();
  shuffle(pool, m);
  // 89001 values cover [1000, 90000]. The marker of 100 cells scales by min(2, 0.7 + sqrt(100) /
  // 15) ≈ 1.367.
  const double v = 1000 + std::floor(m.next() * 89001);
  EXPECT_EQ(sectors[0].population, std::floor(v * std::min(2.0, 0.7 + 10.0 / 15)));
  EXPECT_EQ(sectors[0].stats["Roll"], 1 + static_cast<int>(m.next() * 6));
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(sectors[k].population, 0);
    EXPECT_EQ(sectors[k].stats["Population"], "Empty");
    EXPECT_EQ(sectors[k].stats["Roll"], 1 + static_cast<int>(m.next() * 6)) << k;
  }
}

// Six rows of 30 degrees and twelve columns of 30 degrees. Land fills rows 2 to 3 and columns 0 to
// 2, so the centre averages to latitude 0 and longitude -135.
TEST(Sectors, CentresAndEmptyRegions) {
  // Rows at -15 and +15 degrees, columns at -165, -135 and -105 degrees.
  OneRegion o(draw({"............", "............", "###.........", "###.........", "............", "............"}));
  const auto sectors = o.run(settings(1, 0));
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_EQ(sectors[0].cells, 6);
  EXPECT_NEAR(sectors[0].lat, 0, 1e-9);
  EXPECT_NEAR(sectors[0].lon, -135, 1e-9);

  OneRegion none(filled(3, 3, OCEAN));
  EXPECT_TRUE(none.run(settings(3, 2)).empty());
  // A region with no land produces no sectors and leaves every index entry at -1.
  EXPECT_EQ(std::count(none.index.begin(), none.index.end(), -1), 9);
}

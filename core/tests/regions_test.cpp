#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "surface_fixture.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/costs.hpp"
#include "vesko/surface/grow.hpp"
#include "vesko/surface/regions.hpp"

using namespace vesko;
using namespace vesko::surface;
using namespace vesko::surface::testing;

namespace {

// A planet whose picture spans the whole sphere, so anchors address cells.
Json planet_with(const char* extra) {
  Json p = Json::object();
  p["continent_span"] = whole_sphere();
  const Json more = J(extra);
  for (auto it = more.begin(); it != more.end(); ++it) p[it.key()] = *it;
  return p;
}

int count_id(const std::vector<std::int16_t>& ids, int id) {
  int n = 0;
  for (auto v : ids) n += v == id;
  return n;
}

Mask all_set(const TerrainRaster& r) { return Mask(r.terrain.size(), 1); }

}  // namespace

TEST(CostMap, ClassCostsRiverbanksAndFallbacks) {
  // Column 6 is water; its neighbours are column 5 and, across the seam, column 0.
  const auto r = draw({"M#v=#P~"});
  struct Case {
    const char* name;
    const char* costs;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"defaults; a riverbank never lowers a mountain", "{}", {32, 1, 0.35f, 28, 1, 14, 1}},
      {"configured", R"({"mountain": 5, "road": 2, "vegetation": 0.5, "riverbank": 3})", {5, 1, 0.5f, 2, 1, 3, 1}},
      {"high riverbank", R"({"riverbank": 40.1})", {40.1f, 1, 0.35f, 28, 1, 40.1f, 1}},
      {"wrong types read as absent", R"({"mountain": "high", "road": null, "riverbank": [1]})",
       {32, 1, 0.35f, 28, 1, 14, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(cost_map(r, J(c.costs)), c.expected) << c.name;
}

TEST(CostMap, BorderHintsRaiseOnlyWhereMarked) {
  auto r = draw({"###v"});
  r.borderHint = {0, 1, 0, 1};
  Costs costs = cost_map(r, J("{}"));
  add_border_costs(costs, r, J(R"({"border_hint": 12})"));
  EXPECT_EQ(costs, (Costs{1, 12, 1, 12}));
  add_border_costs(costs, r, J("{}"));
  EXPECT_EQ(costs, (Costs{1, 30, 1, 30}));

  r.borderHint.clear();  // generated terrain has no hints
  Costs plain = cost_map(r, J("{}"));
  add_border_costs(plain, r, J("{}"));
  EXPECT_EQ(plain, (Costs{1, 1, 1, 0.35f}));
}

TEST(Grow, BordersFollowCostsAndTiesGoToTheEarlierSeed) {
  // A ring of 10 cells with seeds at 0 and 5: the mountain at column 1 makes
  // column 2 cheaper to reach from the far seed.
  const auto flat = draw({"##########"});
  const auto hill = draw({"#M########"});
  EXPECT_EQ(grow(cost_map(flat, J("{}")), all_set(flat), 1, 10, {0, 5}), (Owners{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(grow(cost_map(hill, J(R"({"mountain": 5})")), all_set(hill), 1, 10, {0, 5}),
            (Owners{0, 0, 1, 1, 1, 1, 1, 1, 0, 0}));

  // Equal cost from both sides: seed 0 leaves the queue first and keeps the cell.
  const auto small = draw({"#####"});
  EXPECT_EQ(grow(cost_map(small, J("{}")), all_set(small), 1, 5, {0, 2}), (Owners{0, 0, 1, 1, 0}));
}

TEST(Grow, InitialCostsShiftBordersAndDecideSharedSeedCells) {
  const auto r = draw({"##########"});
  const Costs costs = cost_map(r, J("{}"));
  const Mask pass = all_set(r);
  EXPECT_EQ(grow(costs, pass, 1, 10, {0, 5}), (Owners{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(grow(costs, pass, 1, 10, {0, 5}, {2, 0}), (Owners{0, 0, 1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(grow(costs, pass, 1, 10, {0, 5}, {-2, 0}), (Owners{0, 0, 0, 0, 1, 1, 1, 0, 0, 0}));

  // A later seed on the same cell needs a strictly smaller start.
  EXPECT_EQ(grow(costs, pass, 1, 10, {4, 4}, {1, 1})[4], 0);
  EXPECT_EQ(grow(costs, pass, 1, 10, {4, 4}, {1, 0.5})[4], 1);
}

TEST(Grow, OnlyPassableCellsAreEnteredButSeedsNeedNotBe) {
  const auto r = draw({"#.##", "##.#"});
  const Mask land = land_mask(r);
  // Seed on the ocean cell 1; it can leave it but nothing re-enters ocean.
  const Owners got = grow(cost_map(r, J("{}")), land, r.h, r.w, {1});
  EXPECT_EQ(got, (Owners{0, 0, 0, 0, 0, 0, -1, 0}));
}

TEST(FillUnreached, NearestSeedWithWrappedColumnsFirstAmongEquals) {
  // Row 0: seeds at columns 1 and 7 of 10; the island cells 4 and 9 were not reached.
  Owners owners{-1, 0, -1, -1, -1, -1, -1, 1, -1, -1};
  Mask pass{0, 1, 0, 0, 1, 0, 0, 1, 0, 1};
  fill_unreached(owners, pass, 10, {1, 7});
  // Column 4 is 3 from both seeds: the first wins. Column 9 is 2 from seed 1
  // and, across the seam, also 2 from seed 0: the first wins again.
  EXPECT_EQ(owners, (Owners{-1, 0, -1, -1, 0, -1, -1, 1, -1, 0}));
  Owners lonely{-1, -1, -1};
  fill_unreached(lonely, Mask{1, 0, 1}, 3, {});
  EXPECT_EQ(lonely, (Owners{-1, -1, -1})) << "no seed, nothing to give";
}

TEST(Regions, NoLandOrNoCandidateGivesNoRegions) {
  struct Case {
    const char* name;
    TerrainRaster raster;
    const char* extra;
  };
  const Case cases[] = {
      {"no land, generated", filled(6, 10, OCEAN), "{}"},
      {"no land, anchored", filled(6, 10, WATER), R"({"regions": [{"name": "A", "anchor": [0.5, 0.5]}]})"},
      // Land only at cells 8, 9 and 15: no index divisible by 7.
      {"main landmass without a multiple of 7", draw({"........##", ".....#...."}), "{}"},
  };
  for (const auto& c : cases) {
    const RegionLayer layer = build_regions(c.raster, planet_with(c.extra), 1);
    EXPECT_TRUE(layer.regions.empty()) << c.name;
    EXPECT_EQ(count_id(layer.regionId, -1), c.raster.h * c.raster.w) << c.name;
  }
}

TEST(Regions, GeneratedNamesRepeatAfterTwelveAndSeedsSpreadOut) {
  const auto r = filled(30, 60, LAND);
  const RegionLayer layer = build_regions(r, planet_with(R"({"generation": {"regions": 14}})"), 99);
  ASSERT_EQ(layer.regions.size(), 14u);
  const auto& names = generated_region_names();
  for (int k = 0; k < 14; ++k) EXPECT_EQ(layer.regions[k].name, names[k % 12]) << k;
  EXPECT_EQ(layer.regions[12].name, "Northreach");
  EXPECT_EQ(layer.regions[13].name, "Ashfall");

  std::set<int> seed_cells;
  int total = 0;
  for (const auto& reg : layer.regions) {
    EXPECT_EQ(reg.seedCell % 7, 0) << "seeds come from every seventh cell";
    EXPECT_EQ(layer.regionId[reg.seedCell], reg.id) << "a seed owns its own cell";
    EXPECT_EQ(reg.cells, count_id(layer.regionId, reg.id));
    EXPECT_EQ(reg.lore, "");
    seed_cells.insert(reg.seedCell);
    total += reg.cells;
  }
  EXPECT_EQ(seed_cells.size(), 14u);
  EXPECT_EQ(total, 30 * 60);
}

TEST(Regions, FirstGeneratedSeedIsDrawnAndTheSecondIsFarthest) {
  // One land row on the equator: the second seed lies opposite the first.
  std::vector<std::string> rows(9, std::string(70, '.'));
  rows[4] = std::string(70, '#');
  const auto r = draw(rows);
  const std::uint32_t seed = 1234;
  const RegionLayer layer = build_regions(r, planet_with(R"({"generation": {"regions": 2}})"), seed);
  ASSERT_EQ(layer.regions.size(), 2u);
  // Candidates are the cells 280, 287, ..., 343 of row 4.
  Rng g(seed);
  const int first = 280 + 7 * static_cast<int>(g.next() * 10);
  EXPECT_EQ(layer.regions[0].seedCell, first);
  const int col0 = first % 70, col1 = layer.regions[1].seedCell % 70;
  EXPECT_GE(wrapped_column_distance(col0, col1, 70), 35 - 3) << col0 << " " << col1;
}

TEST(Regions, AnchorInTheSeaSnapsToTheMainlandWithoutCrossingTheSeam) {
  // Main landmass in columns 0 to 2; the anchor sits in the sea at column 19,
  // one cell from column 0 across the seam but 17 from column 2 without it.
  std::vector<std::string> rows(5, "###.................");
  rows[2][10] = '#';  // an island, not the main landmass
  const auto r = draw(rows);
  Json p = planet_with("{}");
  p["regions"] = Json::array({Json{{"name", "West"}, {"anchor", anchor_of(2, 19, 5, 20)}, {"lore", "L"}}});
  const RegionLayer layer = build_regions(r, p, 3);
  ASSERT_EQ(layer.regions.size(), 1u);
  EXPECT_EQ(layer.regions[0].seedCell, 2 * 20 + 2);
  EXPECT_EQ(layer.regions[0].lore, "L");
  EXPECT_EQ(layer.regionId[2 * 20 + 10], 0) << "the island goes to the nearest seed";
  EXPECT_EQ(layer.regions[0].cells, 16);

  // Several mainland cells at the same distance: the first in index order.
  const auto band = draw({"..........", "#####.....", "#.........", "#####....."});
  Json q = planet_with("{}");
  q["regions"] = Json::array({Json{{"name", "A"}, {"anchor", anchor_of(2, 4, 4, 10)}}});
  const RegionLayer tie = build_regions(band, q, 3);
  ASSERT_EQ(tie.regions.size(), 1u);
  EXPECT_EQ(tie.regions[0].seedCell, 14) << "(1, 4) and (3, 4) are equally near; row 1 is scanned first";
}

TEST(Regions, AnEntryWithoutAUsableAnchorSeedsAtThePictureCentre) {
  const auto r = filled(10, 20, LAND);
  Json p = planet_with("{}");
  p["regions"] = J(R"([{"name": "Lost"}, {"name": "Half", "anchor": ["x", 0.15]}, "junk"])");
  const RegionLayer layer = build_regions(r, p, 1);
  ASSERT_EQ(layer.regions.size(), 3u);
  EXPECT_EQ(layer.regions[0].seedCell, 5 * 20 + 10);
  EXPECT_EQ(layer.regions[1].seedCell, 8 * 20 + 10);
  EXPECT_EQ(layer.regions[2].name, "");
}

TEST(Regions, BiasAndBorderHintsMoveBordersAndASharedSeedOwnsNothing) {
  const auto r = draw({"####################"});
  auto anchored = [&](const char* bias) {
    Json p = planet_with(bias);
    p["regions"] = Json::array({Json{{"name", "East"}, {"anchor", anchor_of(0, 5, 1, 20)}},
                                Json{{"name", "West"}, {"anchor", anchor_of(0, 14, 1, 20)}}});
    return p;
  };
  auto cells_of = [&](const RegionLayer& l) { return std::vector<int>{l.regions[0].cells, l.regions[1].cells}; };
  EXPECT_EQ(cells_of(build_regions(r, anchored("{}"), 1)), (std::vector<int>{10, 10}));
  EXPECT_EQ(cells_of(build_regions(r, anchored(R"({"region_size_bias": {"East": 4}})"), 1)),
            (std::vector<int>{6, 14}));
  EXPECT_EQ(cells_of(build_regions(r, anchored(R"({"region_size_bias": {"West": -2, "East": "x"}})"), 1)),
            (std::vector<int>{8, 12}));

  // Hinted cells at columns 3 and 7 wall East in: it keeps them, West takes the rest.
  auto hinted = r;
  hinted.borderHint.assign(20, 0);
  hinted.borderHint[7] = hinted.borderHint[3] = 1;
  EXPECT_EQ(cells_of(build_regions(hinted, anchored("{}"), 1)), (std::vector<int>{5, 15}));

  Json same = planet_with(R"({"region_size_bias": {"B": 0}})");
  same["regions"] = Json::array({Json{{"name", "A"}, {"anchor", anchor_of(0, 5, 1, 20)}},
                                 Json{{"name", "B"}, {"anchor", anchor_of(0, 5, 1, 20)}}});
  const RegionLayer shared = build_regions(r, same, 1);
  ASSERT_EQ(shared.regions.size(), 2u);
  EXPECT_EQ(shared.regions[0].cells, 20);
  EXPECT_EQ(shared.regions[1].cells, 0);
  EXPECT_EQ(shared.regions[1].lat, 0);
  EXPECT_EQ(shared.regions[1].lon, 0);
}

TEST(Regions, CentreIsTheMeanDirectionSoTheSeamIsHandled) {
  // Land in the last and first columns of the equator rows.
  std::vector<std::string> rows(6, std::string(12, '.'));
  rows[2][0] = rows[2][11] = rows[3][0] = rows[3][11] = '#';
  const auto r = draw(rows);
  const RegionLayer layer = build_regions(r, planet_with(R"({"regions": [{"name": "Seam", "anchor": [0.0, 0.5]}]})"), 1);
  ASSERT_EQ(layer.regions.size(), 1u);
  EXPECT_NEAR(std::abs(layer.regions[0].lon), 180, 1e-9);
  EXPECT_NEAR(layer.regions[0].lat, 0, 1e-9);
}

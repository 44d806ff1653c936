// Procedural terrain: settings and their fall-backs, the seeded streams and
// which step gets which, the shared operations (random cells, discs,
// quantiles, distances, paths, road links), single steps, and every factory
// biome end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vesko/merge.hpp"
#include "vesko/surface/terrain.hpp"
#include "vesko/surface/terrain_continent.hpp"
#include "vesko/surface/terrain_paths.hpp"
#include "vesko/surface/terrain_steps.hpp"

namespace vesko::surface {
namespace {

// Tests the procedural terrain generator end to end, from the JSON settings reader through the
// seeded random streams, the shared geometry and path helpers, and single steps, to full factory
// biomes. Most tests pin exact determinism: they copy an Rng before a call and compare states
// afterwards with `advanced` or `draws_between`, so any change in how many draws a step makes, or
// in their order, fails here. Whole planets are built by `planet_with` or `load_biome`, run
// through `generate_terrain`, and summarised per class by `count_classes`. kGolden is the fixed
// step between consecutive terrain stream seeds, as the stream tests check.
constexpr std::uint32_t kGolden = 2654435761u;

using Counts = std::array<long, kTerrainClasses>;

// Tallies cells per terrain class; an out-of-range class gives a non-fatal failure and is skipped,
// so the array index never goes out of bounds.
Counts count_classes(const std::vector<std::uint8_t>& terrain) {
  Counts n{};
  for (std::uint8_t c : terrain) {
    EXPECT_LT(c, kTerrainClasses);
    if (c < kTerrainClasses) ++n[c];
  }
  return n;
}

// Puts the settings text under the "generation" key, which is where generate_terrain looks for
// them in these tests.
Json planet_with(const char* generation) { return Json{{"generation", parse_json(generation)}}; }

// A generator whose state has moved `draws` steps past `g`'s.
Rng advanced(Rng g, int draws) {
  // The generator is taken by value, so the caller's copy is untouched; a draw count of zero or
  // less returns it unchanged.
  for (int k = 0; k < draws; ++k) g.next();
  return g;
}

// Turns one class into a mask and counts its connected parts on an h by w grid; the tests use this
// to count separate city markers and threat zones.
std::size_t components_of(const std::vector<std::uint8_t>& terrain, std::uint8_t cls, int h, int w) {
  Mask m(terrain.size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = terrain[i] == cls;
  return components(m, h, w).size();
}

// ---------------------------------------------------------------- settings

TEST(TerrainSettings, FallBacksAndWrongTypesReadAsAbsent) {
  // An empty object yields every default.
  const TerrainSettings d = read_terrain_settings(Json::object());
  EXPECT_EQ(d.mode, LandMode::Continent);
  EXPECT_EQ(d.chunk, 6);
  EXPECT_EQ(d.fraction.lo, 0.35);
  EXPECT_EQ(d.fraction.hi, 0.5);
  EXPECT_FALSE(d.craters.has_value());
  EXPECT_TRUE(d.mountain_ranges.drawn);
  EXPECT_EQ(d.mountain_ranges.range.lo, 4);
  EXPECT_EQ(d.mountain_ranges.range.hi, 8);
  EXPECT_EQ(d.lake_radius.lo, 3);
  EXPECT_EQ(d.sea_radius.hi, 20);
  EXPECT_FALSE(d.threat_zones);

  // Every key here has the wrong JSON type, and each one must read exactly as if it were absent,
  // so the expected values are the same defaults as above.
  const TerrainSettings bad = read_terrain_settings(parse_json(R"({
      "land": {"mode": 7, "chunk": "big", "fraction": [0.2], "islands": "many"},
      "craters": 12, "crater_radius": [1, 2, 3], "mountain_ranges": "some",
      "lakes": [1, "2"], "lake_radius": {"lo": 1}, "seas": [1, 2], "sea_radius": null,
      "vegetation": "lush", "cities": true, "poi": 3, "threat_chance": "high",
      "threat_zones": 4})"));
  EXPECT_EQ(bad.mode, LandMode::Continent);
  EXPECT_EQ(bad.chunk, 6);
  EXPECT_EQ(bad.fraction.lo, 0.35);
  EXPECT_EQ(bad.islands.lo, 10);
  EXPECT_FALSE(bad.craters.has_value());
  EXPECT_EQ(bad.crater_radius.lo, 4);
  EXPECT_TRUE(bad.mountain_ranges.drawn);
  EXPECT_EQ(bad.mountain_ranges.range.hi, 8);
  EXPECT_EQ(bad.lakes.hi, 0);
  EXPECT_EQ(bad.lake_radius.lo, 3);
  EXPECT_EQ(bad.seas, 0);
  EXPECT_EQ(bad.sea_radius.lo, 11);
  EXPECT_EQ(bad.vegetation, 0);
  EXPECT_EQ(bad.cities, 0);
  EXPECT_EQ(bad.poi.hi, 0);
  EXPECT_EQ(bad.threat_chance, 0);
  EXPECT_FALSE(bad.threat_zones);

  // Well-typed values: chunk 2.7 truncates to 2, bands mode swaps the islands default for a stripe
  // count, a bare number makes mountain_ranges fixed rather than drawn, and a threat_zones object
  // turns zones on.
  const TerrainSettings set = read_terrain_settings(parse_json(R"({
      "land": {"mode": "bands", "chunk": 2.7}, "mountain_ranges": 3, "craters": [14, 22],
      "threat_zones": {"count": [2, 3]}})"));
  EXPECT_EQ(set.mode, LandMode::Bands);
  EXPECT_EQ(set.chunk, 2);
  EXPECT_EQ(set.islands.lo, 5);  // bands count stripes
  EXPECT_EQ(set.islands.hi, 9);
  EXPECT_FALSE(set.mountain_ranges.drawn);
  EXPECT_EQ(set.mountain_ranges.fixed, 3);
  ASSERT_TRUE(set.craters.has_value());
  EXPECT_EQ(set.craters->hi, 22);
  EXPECT_TRUE(set.threat_zones);
  EXPECT_TRUE(set.threat_count.drawn);
  EXPECT_EQ(set.threat_radius.lo, 5);

  // A chunk of 0 is raised to 1, archipelago mode has its own islands default, and an empty
  // threat_zones object enables zones with a fixed count of 1.
  EXPECT_EQ(read_terrain_settings(parse_json(R"({"land": {"chunk": 0}})")).chunk, 1);
  EXPECT_EQ(read_terrain_settings(parse_json(R"({"land": {"mode": "archipelago"}})")).islands.hi, 18);
  const TerrainSettings zones = read_terrain_settings(parse_json(R"({"threat_zones": {}})"));
  EXPECT_TRUE(zones.threat_zones);
  EXPECT_FALSE(zones.threat_count.drawn);
  EXPECT_EQ(zones.threat_count.fixed, 1);
}

TEST(TerrainSettings, LoopCountsRoundUpAndStayBounded) {
  // Zero or negative counts give 0, fractions round up (2.5 gives 3), and very large values are
  // capped at kMaxFeatureCount.
  EXPECT_EQ(loop_count(0), 0);
  EXPECT_EQ(loop_count(-3), 0);
  EXPECT_EQ(loop_count(2), 2);
  EXPECT_EQ(loop_count(2.5), 3);
  EXPECT_EQ(loop_count(1e12), kMaxFeatureCount);
}

TEST(TerrainSettings, GarbageConfigGeneratesLikeAnEmptyOne) {
  // Keys with wrong types must not change the raster at all, and a Json that is not an object
  // behaves like an empty one.
  const Json garbage = planet_with(R"({"land": {"mode": null, "fraction": "x"}, "lakes": "y",
                                      "mountain_ranges": [1], "poi": {}, "cities": "6"})");
  const auto a = generate_terrain(garbage, 99, 90, 180);
  const auto b = generate_terrain(Json::object(), 99, 90, 180);
  EXPECT_EQ(a.terrain, b.terrain);
  const auto c = generate_terrain(Json("not an object"), 99, 90, 180);
  EXPECT_EQ(c.terrain, b.terrain);
  // A zero-sized raster gives empty terrain and an empty borderHint rather than failing.
  const auto empty = generate_terrain(Json::object(), 99, 0, 0);
  EXPECT_TRUE(empty.terrain.empty());
  EXPECT_TRUE(empty.borderHint.empty());
}

// ---------------------------------------------------------------- streams

TEST(TerrainStreams, KthStreamIsSeedPlusKTimesTheGoldenConstant) {
  // The state of stream k is seed + k * kGolden, wrapping mod 2^32; with seed 0 and k 1 it is
  // kGolden itself.
  EXPECT_EQ(terrain_stream(0, 1).state, kGolden);
  EXPECT_EQ(terrain_stream(0xFFFFFFFFu, 2).state, 1013904225u);  // (2^32 - 1 + 2 * golden) mod 2^32
  // The canvas hands out streams from k = 1 upwards, never k = 0, and counts each request.
  TerrainCanvas c(4, 4, 77);
  EXPECT_EQ(c.next_stream().state, 77u + kGolden);
  EXPECT_EQ(c.next_stream().state, 77u + 2 * kGolden);
  EXPECT_EQ(c.streams_requested(), 2u);
}

// Each step that runs takes one stream and each skipped step takes none, so the stream count is
// also the number of steps that ran.
TEST(TerrainStreams, SkippedStepsRequestNoStream) {
  struct Case {
    const char* name;
    const char* generation;
    std::uint32_t streams;
  };
  // The city cases show the road step needs at least two cities (5 streams against 6), and bands
  // with zero stripes leave no land, so four cities still get no road stream.
  const Case cases[] = {
      {"rocky: craters, mountains, lakes, cities, points",
       R"({"land": {"mode": "whole"}, "craters": [14, 22]})", 5},
      {"whole without craters", R"({"land": {"mode": "whole"}})", 4},
      {"continent with forest and roads",
       R"({"land": {"mode": "continent"}, "vegetation": 0.2, "cities": 6})", 7},
      {"one city asks for no road stream", R"({"cities": 1})", 5},
      {"two cities", R"({"cities": 2})", 6},
      {"no land, no roads", R"({"land": {"mode": "bands", "islands": [0, 0]}, "cities": 4})", 5},
  };
  for (const auto& c : cases) {
    // A fresh canvas per case, so the stream counter starts at zero.
    TerrainCanvas canvas(180, 360, 4242);
    run_terrain_steps(canvas, read_terrain_settings(parse_json(c.generation)));
    EXPECT_EQ(canvas.streams_requested(), c.streams) << c.name;
  }
}

TEST(TerrainStreams, ContinentShiftsEveryLaterStepByOneStream) {
  // A continent of share 1 covers the whole sphere like "whole", but it
  // takes stream 1; every later step then draws from the stream "whole"
  // would give it under a seed one golden step further.
  const char* rest = R"("craters": [3, 5], "mountain_ranges": [2, 3], "lakes": [1, 2],
                        "vegetation": 0.3, "cities": 3, "poi": [1, 2], "threat_chance": 1})";
  const Json whole = planet_with((std::string(R"({"land": {"mode": "whole"}, )") + rest).c_str());
  const Json continent =
      planet_with((std::string(R"({"land": {"mode": "continent", "fraction": [1, 1]}, )") + rest).c_str());
  const std::uint32_t seed = 1234;
  const auto shifted = generate_terrain(continent, seed, 120, 240);
  // Running "whole" one golden step further gives exactly the same raster as the continent, so
  // every later step's stream index really moved up by one.
  EXPECT_EQ(shifted.terrain, generate_terrain(whole, seed + kGolden, 120, 240).terrain);
  const auto same_seed = generate_terrain(whole, seed, 120, 240);
  // Guards against both configurations accidentally giving the same raster under the same seed.
  EXPECT_NE(shifted.terrain, same_seed.terrain);
  const Counts n = count_classes(shifted.terrain);
  EXPECT_EQ(n[OCEAN], 0);
  EXPECT_GT(n[MOUNTAIN], 0);
  EXPECT_GT(n[CITY], 0);
  EXPECT_GT(n[ROAD], 0);
  EXPECT_GT(n[THREAT], 0);
}

// ---------------------------------------------------------------- shared operations

TEST(RandomCell, GivesUpAfter400TriesAndNeverPicksThePoles) {
  TerrainCanvas c(360, 720, 1);
  Rng g(3);
  const Rng before = g;
  // A test that rejects every cell makes it give up with -1, having used exactly 400 tries.
  EXPECT_EQ(random_cell(g, c, [](std::uint8_t, int) { return false; }), -1);
  EXPECT_EQ(g.state, advanced(before, 800).state);  // two draws per try

  int lowest = 360, highest = -1;
  // Sample many accepted cells and keep the lowest and highest row seen, to check the polar band
  // is never picked.
  for (int k = 0; k < 20000; ++k) {
    const int cell = random_cell(g, c, [](std::uint8_t, int) { return true; });
    ASSERT_GE(cell, 0);
    lowest = std::min(lowest, cell / 720);
    highest = std::max(highest, cell / 720);
  }
  // asin(0.95) is 71.8 degrees: rows 36 to 323 of 360.
  EXPECT_GE(lowest, 36);
  // Two rows of slack on each side, because sampling may not reach the exact limit row.
  EXPECT_LE(lowest, 38);
  EXPECT_LE(highest, 323);
  EXPECT_GE(highest, 321);

  // The index is offered to the test as well as the class.
  Rng h(3);
  // The predicate receives the cell index, so an index-only filter is respected.
  const int even = random_cell(h, c, [](std::uint8_t, int cell) { return cell % 2 == 0; });
  EXPECT_EQ(even % 2, 0);
}

TEST(WobblyDisc, DrawsThreePhasesAndMatchesTheFullGeometry) {
  Rng g(11);
  for (int k = 0; k < 60; ++k) {
    const int h = 90, w = 181;
    // Random centre, radius from 1 to 25, and alternating wobble amounts, so both the small and
    // the large wobble are covered.
    const int row = static_cast<int>(g.next() * h), col = static_cast<int>(g.next() * w);
    const double radius = 1 + std::floor(g.next() * 25);
    const double wobble = k % 2 ? 0.22 : 0.08;
    // Copied just before construction, so the check below proves the constructor drew exactly
    // three values from g.
    Rng draws = g;
    WobblyDisc disc(h, w, row, col, radius, g, wobble);
    ASSERT_EQ(g.state, advanced(draws, 3).state);

    std::multiset<int> members;
    // A multiset, so a cell visited twice would show up as an extra member.
    disc.for_each([](int) { return true; }, [&](int cell, double) { members.insert(cell); });
    // Every candidate cell decided by the full wobbly-radius rule.
    std::multiset<int> expected;
    for (int r = disc.first_row(); r <= disc.last_row(); ++r)
      for (long long a = -disc.half_width(); a <= disc.half_width(); ++a) {
        // Column offsets are scaled by the disc's squeeze and row offsets are not; membership then
        // compares the scaled distance with the wobbly radius in that direction, wrapping columns
        // across the seam.
        const double dx = static_cast<double>(a) * disc.squeeze(), dy = r - row;
        if (vmath::hypot(dx, dy) <= disc.radius_at(vmath::atan2(dy, dx)))
          expected.insert(r * w + wrap_column(col + a, w));
      }
    ASSERT_EQ(members, expected) << "disc " << k;
  }
}

TEST(WobblyDisc, OddWidthCoversEachColumnOfAPolarRowOnce) {
  // A radius of 30 at row 0 is wider than the globe, so half_width clamps to w / 2; 721 and 720
  // test odd and even widths.
  for (int w : {721, 720}) {
    Rng g(5);
    WobblyDisc disc(360, w, 0, 100, 30, g);  // squeeze 0.05: far wider than the globe
    EXPECT_EQ(disc.half_width(), w / 2);
    std::vector<int> offered(w, 0), inside(w, 0);
    disc.for_each(
        [&](int cell) {
          // Only cells of row 0 are tallied, both when offered to the filter and when accepted.
          if (cell < w) ++offered[cell];
          return true;
        },
        [&](int cell, double) {
          if (cell < w) ++inside[cell];
        });
    for (int j = 0; j < w; ++j) {
      // For odd 721, offsets -360..360 reach each column once; for even 720, offsets -360 and +360
      // both land on column (100 + 360) % 720 = 460, so only that column is counted twice.
      const int times = (w % 2 == 0 && j == (100 + w / 2) % w) ? 2 : 1;
      ASSERT_EQ(offered[j], times) << "w " << w << " column " << j;
      ASSERT_EQ(inside[j], times) << "w " << w << " column " << j;
    }
  }
}

TEST(Blob, ChangesOnlyCellsThatPassTheTest) {
  TerrainCanvas c(60, 120, 1);
  // Every third cell is WATER: 7200 cells give 2400 that the filter below must leave alone.
  for (std::size_t i = 0; i < c.terrain.size(); ++i) c.terrain[i] = i % 3 == 0 ? WATER : LAND;
  Rng g(2);
  // The filter accepts only LAND, so the blob may paint land but never water.
  blob(c, 30, 60, 8, MOUNTAIN, g, [](std::uint8_t cls) { return cls == LAND; });
  const Counts n = count_classes(c.terrain);
  EXPECT_EQ(n[WATER], 2400);
  EXPECT_GT(n[MOUNTAIN], 100);
  for (std::size_t i = 0; i < c.terrain.size(); i += 3) ASSERT_EQ(c.terrain[i], WATER);
}

TEST(Quantile, SortedIndexClampedAtBothEnds) {
  // Sorted, this is {1, 2, 3, 4, 5}; the cases fit an index of floor(t * n) clamped to 0..n-1,
  // e.g. 0.39 * 5 = 1.95 gives 2, 0.4 * 5 = 2 gives 3, and 7 clamps to the last value.
  const std::vector<float> v{5, 1, 4, 2, 3};
  struct Case {
    double t;
    float expected;
  };
  for (const Case& c : {Case{0, 1}, Case{0.5, 3}, Case{0.39, 2}, Case{0.4, 3}, Case{1, 5}, Case{-2, 1},
                        Case{7, 5}})
    EXPECT_EQ(quantile(v, c.t), c.expected) << c.t;
  // An empty vector gives 0.
  EXPECT_EQ(quantile({}, 0.5), 0);
}

TEST(CellMetric, WrapsColumnsAndUsesTheMiddleLatitude) {
  const int h = 360, w = 720;
  // The metric returns squared distances: two rows apart in one column give 4.
  const CellMetric d(h, w);
  const double c10 = vmath::cos(row_lat(10, h));
  // Columns 0 and 719 are neighbours across the seam, one column apart, scaled by cos of the row
  // latitude; the order of arguments does not matter.
  EXPECT_DOUBLE_EQ(d(10 * w + 0, 10 * w + 719), c10 * c10);
  EXPECT_DOUBLE_EQ(d(10 * w + 719, 10 * w + 0), c10 * c10);
  EXPECT_EQ(d(0, 2 * w), 4);
  // Rows 9 and 10: the middle latitude is that of row 9.5, not rounded.
  const double c95 = vmath::cos(row_lat(9.5, h));
  // Three columns and one row apart: the column part is scaled by cos at latitude 9.5 before
  // squaring, plus 1 for the row.
  EXPECT_EQ(d(9 * w + 5, 10 * w + 8), 1 + (3 * c95) * (3 * c95));
}

TEST(ContinentMask, ShareNearTheFractionWithoutSpecks) {
  // For several seeds at a target share of 0.4, the land share must fall between 0.25 and 0.42.
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    Rng g(seed);
    const int h = 180, w = 360;
    const Mask m = continent_mask(g, {0.4, 0.4}, 6, h, w);
    long land = 0;
    for (auto v : m) land += v;
    const double share = static_cast<double>(land) / (h * w);
    EXPECT_GT(share, 0.25) << seed;
    EXPECT_LT(share, 0.42) << seed;
    // No speck: every land part must be at least 12% of the largest part.
    const auto parts = components(m, h, w);
    std::size_t largest = 0;
    for (const auto& p : parts) largest = std::max(largest, p.size());
    for (const auto& p : parts) EXPECT_GE(static_cast<double>(p.size()), 0.12 * largest) << seed;
  }
}

// ---------------------------------------------------------------- paths and links

std::vector<float> flat_costs(int h, int w) { return std::vector<float>(static_cast<std::size_t>(h) * w, 1.0f); }

TEST(PathSearch, CheapestRoutesAcrossTheSeamAndAroundWalls) {
  // The at lambda maps row and column to a row-major index; one PathSearch on flat costs answers
  // several queries.
  const int h = 5, w = 9;  // odd, so no route ties east and west
  auto at = [&](int r, int c) { return r * w + c; };
  std::vector<int> path;
  const auto flat = flat_costs(h, w);
  PathSearch search(flat, h, w);

  // Paths come back from the goal to the start, so the first cell is the goal.
  ASSERT_TRUE(search.find(at(2, 1), at(2, 5), path));
  EXPECT_EQ(path, (std::vector<int>{at(2, 5), at(2, 4), at(2, 3), at(2, 2), at(2, 1)}));
  ASSERT_TRUE(search.find(at(2, 1), at(2, 6), path));  // four steps over the seam, not five
  EXPECT_EQ(path, (std::vector<int>{at(2, 6), at(2, 7), at(2, 8), at(2, 0), at(2, 1)}));
  // Two diagonal steps beat any route with straight steps on flat cost.
  ASSERT_TRUE(search.find(at(0, 0), at(2, 2), path));  // diagonals cost sqrt 2
  EXPECT_EQ(path, (std::vector<int>{at(2, 2), at(1, 1), at(0, 0)}));
  // Start equal to goal gives a one-cell path.
  ASSERT_TRUE(search.find(at(3, 3), at(3, 3), path));
  EXPECT_EQ(path, (std::vector<int>{at(3, 3)}));
  // A goal index outside the grid is refused.
  EXPECT_FALSE(search.find(at(3, 3), h * w, path));

  auto walled = flat;
  // An infinite-cost column is a wall; the only way from column 2 to column 4 is round the globe
  // through the seam.
  for (int r = 0; r < h; ++r) walled[at(r, 3)] = std::numeric_limits<float>::infinity();
  PathSearch around(walled, h, w);
  ASSERT_TRUE(around.find(at(2, 2), at(2, 4), path));
  EXPECT_EQ(path.size(), 8u);  // the long way round: 2 1 0 8 7 6 5 4
  // A second wall closes the long way too: no route, and the output path is left empty.
  for (int r = 0; r < h; ++r) walled[at(r, 7)] = std::numeric_limits<float>::infinity();
  PathSearch shut(walled, h, w);
  EXPECT_FALSE(shut.find(at(2, 2), at(2, 4), path));
  EXPECT_TRUE(path.empty());

  // Cheap ground one row south pulls the route off the straight line; the
  // goal is entered straight (5) rather than diagonally (5 sqrt 2).
  auto valley = flat;
  for (int c = 0; c < w; ++c) valley[at(2, c)] = 5;
  for (int c = 0; c < w; ++c) valley[at(3, c)] = 0.5f;
  PathSearch through(valley, h, w);
  ASSERT_TRUE(through.find(at(2, 1), at(2, 5), path));
  // The route drops diagonally into the cheap row, follows it, and climbs straight into the goal.
  EXPECT_EQ(path, (std::vector<int>{at(2, 5), at(3, 5), at(3, 4), at(3, 3), at(3, 2), at(2, 1)}));
}

// The guided search must give the fixed heap's answer on every grid: random
// costs (ties are rare) and whole-number costs (ties everywhere, which send
// it back to the plain search), with one search object reused throughout.
TEST(PathSearch, GuidedSearchAnswersLikeTheFixedHeap) {
  // A fixed seed, so the same grids and queries come up on every run.
  const int h = 40, w = 64;
  Rng g(9);
  for (bool whole_numbers : {false, true}) {
    std::vector<float> cost(static_cast<std::size_t>(h) * w);
    std::vector<int> open;
    for (std::size_t i = 0; i < cost.size(); ++i) {
      const double d = g.next();
      // About 15% of cells become walls; only finite cells are collected as endpoints.
      if (d < 0.15) {
        cost[i] = std::numeric_limits<float>::infinity();
        continue;
      }
      // Whole-number costs from 1 to 3 give ties everywhere; the other branch gives real costs
      // from 0.85 to 8.85.
      cost[i] = whole_numbers ? static_cast<float>(1 + std::floor(d * 3)) : static_cast<float>(0.85 + d * 8);
      open.push_back(static_cast<int>(i));
    }
    // Two searchers on the same grid; guided is reused for all 60 queries, which also checks that
    // no state leaks from one query to the next.
    PathSearch guided(cost, h, w), plain(cost, h, w);
    std::vector<int> a, b;
    int found = 0;
    for (int k = 0; k < 60; ++k) {
      const int s = open[static_cast<std::size_t>(g.next() * open.size())];
      const int t = open[static_cast<std::size_t>(g.next() * open.size())];
      const bool ra = guided.find(s, t, a);
      const bool rb = plain.find_with_fixed_heap(s, t, b);
      ASSERT_EQ(ra, rb) << k;
      // The paths must match cell for cell, including how ties are broken.
      ASSERT_EQ(a, b) << (whole_numbers ? "whole numbers " : "random ") << k;
      found += ra;
      if (ra) {
        EXPECT_EQ(a.front(), t);
        EXPECT_EQ(a.back(), s);
      }
    }
    // More than half the random pairs must connect, so the comparison is not trivially between
    // failures.
    EXPECT_GT(found, 30);
    if (whole_numbers) {
      // On the tie-heavy grid, the guided search's repeated() counter must be above zero.
      EXPECT_GT(guided.repeated(), 0);
    }
  }
}

TEST(RoadLinks, SpanningTreeFromCityZeroThenExtraLinks) {
  const int h = 100, w = 200;
  auto at = [&](int r, int c) { return r * w + c; };
  Rng g(4);
  const Rng before = g;
  // Cities 1 and 2 are equally far from city 0: the lower index joins first.
  const auto tie = road_links({at(50, 10), at(50, 20), at(50, 0)}, h, w, g);
  EXPECT_EQ(tie, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
  EXPECT_EQ(g.state, before.state);  // three cities: no extra link, no draw

  // At columns 10, 30, 15 and 100, the tree grows nearest first: 0 to 2 (5 columns), 2 to 1 (15),
  // then 1 to 3 (70).
  const auto four = road_links({at(50, 10), at(50, 30), at(50, 15), at(50, 100)}, h, w, g);
  ASSERT_GE(four.size(), 3u);
  EXPECT_EQ(four[0], std::make_pair(0, 2));
  EXPECT_EQ(four[1], std::make_pair(2, 1));
  EXPECT_EQ(four[2], std::make_pair(1, 3));
  EXPECT_EQ(g.state, advanced(before, 2).state);  // one extra link: two draws
  Rng replay = before;
  // The extra link's two draws each pick a city in 0..3; it is added only when they differ, so the
  // link count is 4 or 3.
  const int i = static_cast<int>(replay.next() * 4), j = static_cast<int>(replay.next() * 4);
  EXPECT_EQ(four.size(), i != j ? 4u : 3u);

  // Across the seam the tree takes the short way round.
  const auto seam = road_links({at(50, 2), at(50, 100), at(50, 197)}, h, w, g);
  // Columns 2 and 197 are 5 apart across the seam, against 95 from 197 to 100, so city 0 joins
  // city 2 first.
  EXPECT_EQ(seam[0], std::make_pair(0, 2));
}

// ---------------------------------------------------------------- single steps

TerrainCanvas whole_land(int h, int w) {
  // A canvas fully covered by land, so every random cell is accepted at the first try.
  TerrainCanvas c(h, w, 1);
  cover_with_land(c);
  return c;
}

// How many draws lie between two states of one generator; -1 past `limit`.
int draws_between(Rng before, const Rng& after, int limit = 100000) {
  // Steps a copy of the earlier state forward until it matches the later one.
  for (int n = 0; n <= limit; ++n) {
    if (before.state == after.state) return n;
    before.next();
  }
  return -1;
}

// Every step's draws, counted by hand on canvases where every random cell is
// found at the first try (two draws) and every blob draws its three phases.
TEST(DrawAccounting, EachStepConsumesItsDraws) {
  using Step = void (*)(TerrainCanvas&, const TerrainSettings&, Rng&);
  // on_land selects a whole-land canvas for steps that need open ground; draws is the exact count
  // expected from seed 17.
  struct Case {
    const char* name;
    Step step;
    bool on_land;
    const char* generation;
    int draws;
  };
  const Case cases[] = {
      {"continent: share, then a 3-octave field", lay_land, false, R"({})", 1 + 15 * 8},
      {"bands: count, then a 2-octave field", lay_land, false, R"({"land": {"mode": "bands", "islands": [3, 3]}})",
       1 + 10 * 8},
      {"archipelago: count, per island cell, radius, disc", lay_land, false,
       R"({"land": {"mode": "archipelago", "islands": [2, 2], "island_radius": [3, 3]}})", 1 + 2 * (2 + 1 + 3)},
      {"craters: count, per crater cell, radius, disc", stamp_craters, true,
       R"({"craters": [3, 3], "crater_radius": [5, 5]})", 1 + 3 * (2 + 1 + 3)},
      {"one lake: count, cell, radius, disc", flood_lakes_and_seas, true, R"({"lakes": [1, 1]})", 1 + 6},
      {"seas are a plain count", flood_lakes_and_seas, true, R"({"lakes": [0, 0], "seas": 1})", 1 + 6},
      {"forest: a 3-octave field", grow_vegetation, true, R"({"vegetation": 0.4})", 15 * 8},
      {"points and zones", scatter_landmarks, true,
       R"({"poi": [2, 2], "threat_zones": {"count": [1, 1], "radius": [5, 5]}})", 1 + 2 * 6 + 1 + 6},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh canvas and the same seed.
    TerrainCanvas canvas = c.on_land ? whole_land(60, 120) : TerrainCanvas(60, 120, 1);
    Rng g(17);
    const Rng before = g;
    c.step(canvas, read_terrain_settings(parse_json(c.generation)), g);
    EXPECT_EQ(draws_between(before, g), c.draws) << c.name;
  }

  // Cities: 60 candidates of two draws each per city, then a radius and a
  // disc per city. Roads: one draw per land cell, then two per extra link.
  TerrainCanvas canvas = whole_land(60, 120);
  Rng g(17);
  Rng before = g;
  const auto cities = place_cities(canvas, read_terrain_settings(parse_json(R"({"cities": 4})")), g);
  ASSERT_EQ(cities.size(), 4u);
  // 4 * 60 * 2 = 480 candidate draws plus 4 * (1 + 3) = 16 for radii and discs, 496 in all.
  EXPECT_EQ(draws_between(before, g), 4 * 60 * 2 + 4 * (1 + 3));
  before = g;
  build_roads(canvas, cities, g);
  // 60 * 120 = 7200 land cells at one draw each, plus two for four cities' single extra link.
  EXPECT_EQ(draws_between(before, g), 60 * 120 + 2);

  // A mountain range: start cell, heading, steps, brush; then a disc and a
  // gaussian (two draws) per step. The step count is the fourth draw.
  canvas = whole_land(60, 120);
  before = g;
  walk_mountain_ranges(canvas, read_terrain_settings(parse_json(R"({"mountain_ranges": 1})")), g);
  Rng replay = before;
  // Skip the start cell's two draws and the heading, so the next draw replays the step count.
  for (int k = 0; k < 3; ++k) replay.next();
  const int steps = static_cast<int>(int_in_range(replay, 25, 60));
  // The fixed count takes no draw, so the five leading draws are start cell (two), heading, steps
  // and brush, then five per step.
  EXPECT_EQ(draws_between(before, g), 5 + steps * 5);
}

TEST(MountainRanges, AFixedZeroConsumesNoDraw) {
  TerrainCanvas c = whole_land(90, 180);
  TerrainSettings s = read_terrain_settings(parse_json(R"({"mountain_ranges": 0})"));
  Rng g(8);
  const Rng before = g;
  walk_mountain_ranges(c, s, g);
  // A fixed count of 0 leaves the generator untouched and paints nothing.
  EXPECT_EQ(g.state, before.state);
  EXPECT_EQ(count_classes(c.terrain)[MOUNTAIN], 0);

  // A drawn range of [0, 0] still takes its single count draw, though it also yields no ranges.
  s = read_terrain_settings(parse_json(R"({"mountain_ranges": [0, 0]})"));
  walk_mountain_ranges(c, s, g);
  EXPECT_EQ(g.state, advanced(before, 1).state);

  // The same canvas and generator are reused; a fixed 2 must paint real mountains.
  s = read_terrain_settings(parse_json(R"({"mountain_ranges": 2})"));
  walk_mountain_ranges(c, s, g);
  EXPECT_GT(count_classes(c.terrain)[MOUNTAIN], 20);
}

// Forest evaluates the field only where plain land is; that must not change
// a needed value or the draws.
TEST(Vegetation, FieldOnlyWhereNeededKeepsValuesAndDraws) {
  const int h = 30, w = 50, block = 3;
  std::vector<std::uint8_t> needed(h * w, 0);
  // Every 41st cell is needed, so most 3 by 3 blocks contain none.
  for (int i = 0; i < h * w; i += 41) needed[i] = 1;
  Rng a(12), b(12);
  const auto full = wave_field(a, 3, 3.2, block, h, w);
  const auto part = wave_field(b, 3, 3.2, block, h, w, &needed);
  // Skipping blocks must not change the draws: both generators end in the same state.
  EXPECT_EQ(a.state, b.state);
  int skipped = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      bool block_needed = false;
      // Scan the block that holds cell (i, j), clipped at the grid edge; the cell keeps the full
      // value if any cell of its block is needed, and 0 otherwise.
      for (int r = i / block * block; r < std::min(h, i / block * block + block); ++r)
        for (int c = j / block * block; c < std::min(w, j / block * block + block); ++c)
          block_needed = block_needed || needed[r * w + c];
      ASSERT_EQ(part[i * w + j], block_needed ? full[i * w + j] : 0.0f) << i << "," << j;
      skipped += !block_needed;
    }
  // More than half the cells must actually be skipped.
  EXPECT_GT(skipped, h * w / 2);
}

TEST(Vegetation, ShareOneLeavesOnlyTheFieldMinimumBare) {
  // Mountains and threat chance are off so only LAND and VEGETATION compete for the cells.
  const Json all = planet_with(
      R"({"land": {"mode": "whole"}, "mountain_ranges": 0, "vegetation": 1, "threat_chance": 0})");
  const Counts n = count_classes(generate_terrain(all, 31, 180, 360).terrain);
  // The field is constant over 3 x 3 blocks; only the block(s) at its
  // minimum stay LAND.
  EXPECT_GE(n[LAND], 1);
  EXPECT_LE(n[LAND], 36);
  // Every cell that is not LAND must be VEGETATION.
  EXPECT_EQ(n[VEGETATION], 180 * 360 - n[LAND]);

  const Json half = planet_with(R"({"land": {"mode": "whole"}, "mountain_ranges": 0, "vegetation": 0.5})");
  const Counts m = count_classes(generate_terrain(half, 31, 180, 360).terrain);
  const double share = static_cast<double>(m[VEGETATION]) / (m[VEGETATION] + m[LAND]);
  // At share 0.5 the forest covers half the plain land within one percent.
  EXPECT_NEAR(share, 0.5, 0.01);
}

TEST(GeneratedCities, OneCityStampsAMarkerAndNoRoads) {
  // One city stamps a single marker and, with fewer than two cities, no roads.
  const auto one = generate_terrain(planet_with(R"({"cities": 1, "mountain_ranges": 0})"), 5, 180, 360);
  const Counts n = count_classes(one.terrain);
  EXPECT_GT(n[CITY], 0);
  EXPECT_EQ(n[ROAD], 0);
  EXPECT_EQ(components_of(one.terrain, CITY, 180, 360), 1u);

  const auto five = generate_terrain(planet_with(R"({"cities": 5, "mountain_ranges": 0})"), 5, 180, 360);
  const Counts m = count_classes(five.terrain);
  EXPECT_GT(m[ROAD], 0);
  // With five cities roads appear and at least two separate markers remain.
  EXPECT_GE(components_of(five.terrain, CITY, 180, 360), 2u);
}

TEST(Landmarks, ThreatCountsAndTheAlwaysMadeChanceDraw) {
  struct Case {
    const char* name;
    const char* generation;
    std::size_t zones;
    // -1 skips the draw check; 2 expects only the chance draw and the count, with nothing painted.
    int draws;  // when the count is fixed and no zone is painted
  };
  // An explicit count overrides threat_chance either way, and the chance draw is made even when
  // the chance is 0.
  const Case cases[] = {
      {"count [2, 2] beats a zero chance", R"({"threat_zones": {"count": [2, 2]}, "threat_chance": 0})", 2, -1},
      {"fixed count", R"({"threat_zones": {"count": 3, "radius": [3, 3]}})", 3, -1},
      {"count [0, 0] beats a certain chance", R"({"threat_zones": {"count": [0, 0]}, "threat_chance": 1})", 0, 2},
      {"certain chance", R"({"threat_chance": 1})", 1, -1},
      {"zero chance still draws", R"({"threat_chance": 0})", 0, 2},
  };
  for (const auto& c : cases) {
    TerrainCanvas canvas = whole_land(360, 720);
    Rng g(21);
    const Rng before = g;
    scatter_landmarks(canvas, read_terrain_settings(parse_json(c.generation)), g);
    EXPECT_EQ(components_of(canvas.terrain, THREAT, 360, 720), c.zones) << c.name;
    if (c.draws >= 0) {
      EXPECT_EQ(g.state, advanced(before, c.draws).state) << c.name;
    }
  }
  // A fresh canvas is all OCEAN; with nowhere to paint, points and zones must leave it unchanged.
  TerrainCanvas sea(90, 180, 1);  // no open ground: nothing to paint, no crash
  Rng g(1);
  scatter_landmarks(sea, read_terrain_settings(parse_json(R"({"poi": [3, 3], "threat_chance": 1})")), g);
  EXPECT_EQ(sea.terrain, std::vector<std::uint8_t>(90 * 180, OCEAN));
}

TEST(Bands, StripesAlternateFromPoleToPole) {
  Rng g(6);
  TerrainCanvas c(360, 720, 1);
  const TerrainSettings s = read_terrain_settings(parse_json(R"({"land": {"mode": "bands", "islands": [7, 7]}})"));
  // Seven stripes are requested on a 360 by 720 canvas.
  lay_land(c, s, g);
  // Row majorities switch between land and sea about 7 times from pole to pole.
  int switches = 0, last = -1;
  for (int i = 0; i < 360; ++i) {
    int land = 0;
    for (int j = 0; j < 720; ++j) land += c.terrain[i * 720 + j] == LAND;
    // A row is land-major when more than half its cells are LAND; switches between consecutive
    // rows are counted.
    const int major = land * 2 > 720;
    if (last >= 0 && major != last) ++switches;
    last = major;
  }
  // A tolerance of two either side of seven, since stripe edges are noisy.
  EXPECT_GE(switches, 5);
  EXPECT_LE(switches, 9);
}

// ---------------------------------------------------------------- factory biomes

Json load_biome(const std::string& name) {
  // Reads biomes/<name>.json under VESKO_CONFIG_DIR in binary mode; a preset that does not parse
  // to an object fails non-fatally, and effective_planet builds the planet from it with no planet
  // of its own.
  std::ifstream in(std::filesystem::path(VESKO_CONFIG_DIR) / "biomes" / (name + ".json"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const Json preset = parse_json(text.str());
  EXPECT_TRUE(preset.is_object()) << name;
  return effective_planet(nullptr, &preset);
}

double share(const Counts& n, std::initializer_list<Terrain> classes) {
  // Share of all cells in the listed classes; the total sums every class.
  long sum = 0, total = 0;
  for (long v : n) total += v;
  for (Terrain t : classes) sum += n[t];
  return static_cast<double>(sum) / static_cast<double>(total);
}

double land_share(const Counts& n) {
  // Land share counts every class except OCEAN and WATER.
  return share(n, {LAND, MOUNTAIN, ROAD, VEGETATION, CITY, POI, THREAT});
}

TEST(BiomeTerrain, EveryPresetGeneratesPlausibleTerrain) {
  // Two seeds by ten presets, each at 360 by 720, and none may produce a border hint.
  for (std::uint32_t seed : {101u, 202u}) {
    for (const std::string name : {"desert", "frozen", "gaseous", "habitable", "highland", "industrial",
                                   "oceanic", "rocky", "toxic", "volcanic"}) {
      const Json planet = load_biome(name);
      const TerrainRaster r = generate_terrain(planet, seed, 360, 720);
      ASSERT_EQ(r.h, 360);
      ASSERT_EQ(r.w, 720);
      ASSERT_EQ(r.terrain.size(), 360u * 720u);
      EXPECT_TRUE(r.borderHint.empty());
      const Counts n = count_classes(r.terrain);
      const std::string at = name + " seed " + std::to_string(seed);

      // Airless presets: no ocean, real mountains, no cities or roads; rocky has no water, points
      // or threats, and volcanic has lava lakes and points.
      if (name == "rocky" || name == "volcanic") {
        EXPECT_EQ(n[OCEAN], 0) << at;
        EXPECT_GT(share(n, {MOUNTAIN}), 0.01) << at;
        EXPECT_EQ(n[CITY] + n[ROAD], 0) << at;
        if (name == "rocky") {
          EXPECT_EQ(n[WATER] + n[POI] + n[THREAT], 0) << at;
        } else {
          EXPECT_GT(n[WATER], 0) << at;  // lava lakes
          EXPECT_GT(n[POI], 0) << at;
        }
      } else if (name == "gaseous") {
        EXPECT_GT(share(n, {OCEAN}), 0.2) << at;
        EXPECT_GT(land_share(n), 0.2) << at;
        EXPECT_GT(n[MOUNTAIN], 0) << at;
        EXPECT_EQ(n[CITY] + n[ROAD] + n[WATER], 0) << at;
      } else if (name == "oceanic") {
        EXPECT_GT(share(n, {OCEAN}), 0.5) << at;
        EXPECT_GT(n[CITY], 0) << at;
        EXPECT_GT(n[VEGETATION], 0) << at;
      } else {  // one continent, lakes, forest, cities and roads
        // The remaining presets are checked against their own land fraction: the share may fall up
        // to 0.15 below lo but only 0.02 above hi.
        const Json* fraction = member_path(planet, {"generation", "land", "fraction"});
        ASSERT_TRUE(fraction && fraction->is_array() && fraction->size() == 2) << at;
        const double lo = fraction->front().get<double>(), hi = fraction->back().get<double>();
        EXPECT_GT(land_share(n), lo - 0.15) << at;
        EXPECT_LT(land_share(n), hi + 0.02) << at;
        EXPECT_GT(n[CITY], 0) << at;
        EXPECT_GT(n[ROAD], 0) << at;
        EXPECT_GT(n[MOUNTAIN], 0) << at;
        EXPECT_GT(n[VEGETATION], 0) << at;
        EXPECT_GT(n[WATER], 0) << at;
      }
    }
  }
}

TEST(BiomeTerrain, SameSeedSameRasterOtherSeedOtherRaster) {
  // The same seed must reproduce the raster exactly, and the next seed must change it.
  for (const std::string name : {"habitable", "oceanic", "gaseous", "volcanic"}) {
    const Json planet = load_biome(name);
    const auto a = generate_terrain(planet, 777, 180, 360);
    const auto b = generate_terrain(planet, 777, 180, 360);
    const auto c = generate_terrain(planet, 778, 180, 360);
    EXPECT_EQ(a.terrain, b.terrain) << name;
    EXPECT_NE(a.terrain, c.terrain) << name;
  }
}

}  // namespace
}  // namespace vesko::surface

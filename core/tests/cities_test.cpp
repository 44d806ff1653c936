/*
 * Tests build_cities and city_markers on a 60-by-100 raster of all LAND or all OCEAN with
 * hand-painted CITY strips. A named city claims the centre of the nearest marker only within 22
 * cells, a squared distance of 484, with columns wrapping at the seam. Otherwise it keeps its
 * anchor, and the marker becomes an "Outpost" landmark. Markers are CITY components of 3 to 600
 * cells, centred on the mean row and the circular mean column. Landmarks take names from the
 * shuffled list and then in numbered rounds, and regionId comes from the region layer at the
 * city's cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "surface_fixture.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/cities.hpp"

using namespace vesko;
using namespace vesko::surface;
using namespace vesko::surface::testing;

namespace {

constexpr int H = 60, W = 100;

// Paints a horizontal CITY marker of `size` cells starting at (row, col).
void marker(TerrainRaster& r, int row, int col, int size) {
  // Columns wrap, so a strip starting at column 99 with size 3 paints columns 99, 0 and 1.
  for (int k = 0; k < size; ++k) r.terrain[row * r.w + (col + k) % r.w] = CITY;
}

// Builds a planet config that spans the whole sphere, with named cities at anchor cells and
// city_names parsed from the given JSON text.
Json planet(std::vector<std::pair<std::string, std::pair<int, int>>> named, const char* names = "[]") {
  Json p = Json::object();
  p["continent_span"] = whole_sphere();
  p["cities"] = Json::array();
  for (auto& [name, at] : named)
    p["cities"].push_back(Json{{"name", name}, {"anchor", anchor_of(at.first, at.second, H, W)}});
  p["generation"] = Json{{"city_names", J(names)}};
  return p;
}

// An empty region layer, for cases where regions do not matter.
const std::vector<std::int16_t> kNoRegions;

}  // namespace

TEST(Cities, NamedCitySnapsWithin22CellsOnly) {
  struct Case {
    const char* name;
    int marker_col;  // three cells wide, centre one to the right
    int row, col;    // anchor cell
    bool claimed;
  };
  // The marker at column 50 covers columns 50 to 52 with its centre at 51, so anchor column 73 is
  // 22 cells east. The seam marker's centre is column 1, and anchor column 79 is 1 + 100 - 79 = 22
  // cells away across the seam.
  const Case cases[] = {
      {"22 cells east", 50, 30, 73, true},
      {"23 cells east", 50, 30, 74, false},
      {"12 up, 18 across: 468", 50, 42, 69, true},
      {"13 up, 18 across: 493", 50, 43, 69, false},
      {"22 cells across the seam", 0, 30, 79, true},
      {"23 cells across the seam", 0, 30, 78, false},
  };
  for (const auto& c : cases) {
    auto r = filled(H, W, LAND);
    marker(r, 30, c.marker_col, 3);
    const auto cities = build_cities(r, planet({{"Port", {c.row, c.col}}}), kNoRegions, 5);
    // An unclaimed marker adds a second, landmark city.
    ASSERT_EQ(cities.size(), c.claimed ? 1u : 2u) << c.name;
    const City& port = cities[0];
    EXPECT_EQ(port.name, "Port") << c.name;
    EXPECT_FALSE(port.landmark) << c.name;
    const int centre = c.marker_col + 1;
    if (c.claimed) {
      EXPECT_EQ(port.i, 30) << c.name;
      EXPECT_EQ(port.j, centre) << c.name;
      EXPECT_EQ(port.blobSize, 3) << c.name;
    } else {
      EXPECT_EQ(port.i, c.row) << c.name;
      EXPECT_EQ(port.j, c.col) << c.name;
      // A city that claims no marker has a blobSize of 0.
      EXPECT_EQ(port.blobSize, 0) << c.name;
      EXPECT_TRUE(cities[1].landmark) << c.name;
      EXPECT_EQ(cities[1].name, "Outpost") << c.name;
      EXPECT_EQ(cities[1].j, centre) << c.name;
    }
    EXPECT_EQ(port.cell, port.i * W + port.j) << c.name;
  }
}

TEST(Cities, TwoNamedCitiesNearestTheSameMarker) {
  struct Case {
    const char* name;
    int second_marker_col;
    bool second_claims;
  };
  // First, anchored at column 12, claims the marker centred at column 10. Second, anchored at
  // column 14, is 16 cells from a marker at column 30, within reach, but 26 cells from one at
  // column 40, too far.
  const Case cases[] = {{"the other marker is in reach", 30, true}, {"the other marker is too far", 40, false}};
  for (const auto& c : cases) {
    auto r = filled(H, W, LAND);
    marker(r, 10, 9, 3);                     // centre (10, 10)
    marker(r, 10, c.second_marker_col - 1, 3);  // centre (10, second_marker_col)
    const auto cities = build_cities(r, planet({{"First", {10, 12}}, {"Second", {10, 14}}}), kNoRegions, 5);
    ASSERT_GE(cities.size(), 2u) << c.name;
    EXPECT_EQ(cities[0].j, 10) << c.name;
    EXPECT_EQ(cities[0].blobSize, 3) << c.name;
    EXPECT_EQ(cities[1].name, "Second");
    EXPECT_EQ(cities[1].j, c.second_claims ? c.second_marker_col : 14) << c.name;
    EXPECT_EQ(cities[1].blobSize, c.second_claims ? 3 : 0) << c.name;
    // When Second stays unclaimed, the far marker becomes a third, landmark city.
    EXPECT_EQ(cities.size(), c.second_claims ? 2u : 3u) << c.name;
  }
}

TEST(Cities, MarkersAreComponentsOf3To600CellsAndMayCrossTheSeam) {
  auto r = filled(H, W, LAND);
  // The circular mean of columns 99, 0 and 1 puts this marker's centre at column 0.
  marker(r, 5, W - 1, 3);  // columns 99, 0 and 1
  // Two cells is below the minimum size of three.
  marker(r, 12, 20, 2);    // too small
  // 20 rows of 30 cells, rows 20 to 39, make 600 cells with a mean row of 29.5.
  for (int i = 20; i < 40; ++i) marker(r, i, 40, 30);  // exactly 600 cells
  // 14 rows of 43 cells make 602 cells, above the limit.
  for (int i = 45; i < 59; ++i) marker(r, i, 10, 43);  // 602 cells: too large
  const auto markers = city_markers(r);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].size, 3);
  EXPECT_EQ(markers[0].centre.row, 5);
  EXPECT_EQ(markers[0].centre.col, 0) << "circular mean of columns 99, 0 and 1";
  EXPECT_EQ(markers[1].size, 600);
  EXPECT_EQ(markers[1].centre.row, 30);  // mean row 29.5 rounds up
}

TEST(Cities, LandmarksTakeShuffledNamesThenNumberedRounds) {
  auto r = filled(H, W, LAND);
  // Fourteen 3-cell markers on rows 1, 5, ..., 53, each its own component.
  for (int k = 0; k < 14; ++k) marker(r, 4 * k + 1, 10, 3);
  std::vector<std::string> names;
  for (int k = 0; k < 12; ++k) names.push_back("N" + std::to_string(k));
  const std::uint32_t seed = 77;
  const auto cities = build_cities(r, planet({}, Json(names).dump().c_str()), kNoRegions, seed);
  ASSERT_EQ(cities.size(), 14u);

  std::vector<std::string> shuffled = names;
  // Repeats the name shuffle from the same seed transform, so the test holds only while
  // build_cities shuffles the names with this generator first.
  Rng g(seed ^ 0x51ED270Bu);
  shuffle(shuffled, g);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(cities[k].name, shuffled[k]) << k;
  // Once all 12 names are used, the second round reuses them in shuffled order with " 2" appended.
  EXPECT_EQ(cities[12].name, shuffled[0] + " 2");
  EXPECT_EQ(cities[13].name, shuffled[1] + " 2");
  for (int k = 0; k < 14; ++k) {
    EXPECT_TRUE(cities[k].landmark);
    EXPECT_EQ(cities[k].i, 4 * k + 1) << "landmarks follow marker order";
  }

  // A name that is not text is left out of the list rather than counted.
  const auto mixed = build_cities(r, planet({}, R"([7, "Only", null])"), kNoRegions, seed);
  // With a single text name, every landmark repeats it, numbered from the second round on.
  EXPECT_EQ(mixed[0].name, "Only");
  EXPECT_EQ(mixed[1].name, "Only 2");
  EXPECT_EQ(mixed[2].name, "Only 3");
}

TEST(Cities, WithoutNamesEveryFreeMarkerIsAnOutpost) {
  auto r = filled(H, W, LAND);
  marker(r, 10, 10, 3);
  marker(r, 20, 10, 3);
  marker(r, 30, 10, 3);
  Json p = planet({{"Held", {20, 11}}});
  // Removing generation leaves no city_names.
  p.erase("generation");
  const auto cities = build_cities(r, p, kNoRegions, 1);
  ASSERT_EQ(cities.size(), 3u);
  EXPECT_EQ(cities[0].name, "Held");
  EXPECT_EQ(cities[0].i, 20);
  // Unclaimed markers all become "Outpost", in marker order.
  EXPECT_EQ(cities[1].name, "Outpost");
  EXPECT_EQ(cities[1].i, 10);
  EXPECT_EQ(cities[2].name, "Outpost");
  EXPECT_EQ(cities[2].i, 30);
}

TEST(Cities, RegionComesFromTheLayerAndIsNoneAtSea) {
  auto r = filled(H, W, OCEAN);
  marker(r, 10, 10, 3);
  std::vector<std::int16_t> ids(H * W, -1);
  // The marker's centre is (10, 11), and it gets region 4. Sunk, anchored at sea far from the
  // marker, stays on a cell where the layer holds -1.
  ids[10 * W + 11] = 4;
  const auto cities = build_cities(r, planet({{"Sunk", {50, 80}}}), ids, 1);
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(cities[0].regionId, -1);
  EXPECT_EQ(cities[1].regionId, 4);
}

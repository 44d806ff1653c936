/*
 * GoogleTest checks for the map painter. It tests the palette against the colour key and its
 * blends, keyword weights and plan reading, and the links of a road plan. It also runs check_map
 * on a small hand-built raster, spoiling one part at a time, and checks that the committed factory
 * map matches a fresh paint and passes the check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "paint_map.hpp"
#include "palette.hpp"
#include "plan.hpp"
#include "png_io.hpp"
#include "roads.hpp"
#include "vesko/merge.hpp"
#include "vesko/surface/classify.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/planet.hpp"

using namespace vesko;
using namespace vesko::mapgen;
using namespace vesko::png;
using vesko::surface::Terrain;

namespace {

namespace fs = std::filesystem;

Json J(const char* text) { return parse_json(text); }

// Binary mode reads the file byte for byte, without newline translation.
Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return parse_json(s.str());
}

// Every blend a downscaling filter can make between two paints, in 1/64 steps.
template <typename F>
void for_each_blend(const Swatch& a, const Swatch& b, F&& f) {
  // Steps 1..63 leave out both pure ends. For example, at s = 32 a red of 228 blended with 250
  // gives 239.
  for (int s = 1; s < 64; ++s) {
    const double t = s / 64.0;
    auto mix = [&](int x, int y) { return static_cast<int>(x * (1 - t) + y * t + 0.5); };
    f(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), t);
  }
}

}  // namespace

// Each swatch's recorded class and border flag must match what the shared classifier says of its
// exact colour.
TEST(Palette, EveryPaintReadsAsItsClass) {
  for (const Swatch& s : palette()) {
    EXPECT_EQ(surface::classify_pixel(s.r, s.g, s.b), s.reads_as) << s.name;
    EXPECT_EQ(surface::border_hint_pixel(s.r, s.g, s.b), s.border) << s.name;
  }
}

// A blend that reads as a marker class creates a city, a point of interest,
// a threat zone or a road that nobody painted.
TEST(Palette, BlendsInventNoMarkers) {
  const std::set<Terrain> markers{surface::CITY, surface::POI, surface::THREAT, surface::ROAD};
  const auto& pal = palette();
  for (const Swatch& a : pal)
    for (const Swatch& b : pal)
      for_each_blend(a, b, [&](int r, int g, int bl, double t) {
        const Terrain c = surface::classify_pixel(r, g, bl);
        // A marker reading is allowed only when one of the two blended paints is itself that
        // marker class.
        if (markers.count(c)) {
          EXPECT_TRUE(c == a.reads_as || c == b.reads_as)
              << a.name << " / " << b.name << " at " << t << " reads as class " << int(c);
        }
      });
}

TEST(Palette, BlendsThatMustStayQuiet) {
  struct Case {
    const char* what;
    std::vector<Paint> from, to;
    bool (*bad)(int r, int g, int b);
  };
  // Each case pairs every paint in `from` with every paint in `to` and fails on any blend the
  // predicate flags.
  const Case cases[] = {
      {"a border line over plains never reads as mountain",
       {PlainsA, PlainsB, PlainsC},
       {BorderLine},
       [](int r, int g, int b) { return surface::classify_pixel(r, g, b) == surface::MOUNTAIN; }},
      {"mountain shades never read as a border line",
       {Peak, MountainLight, MountainMid, MountainDark, Scorched},
       {Peak, MountainLight, MountainMid, MountainDark, Scorched},
       [](int r, int g, int b) { return surface::border_hint_pixel(r, g, b); }},
      // The coastline stroke is the only sea paint that touches land.
      {"the shore never reads as a border line or inland water",
       {Coastline},
       {PlainsA, PlainsB, PlainsC, Marsh, Forest, ForestDark, ForestLight, MountainLight, Ash, DeepSea, Sea,
        Shallows},
       [](int r, int g, int b) {
         return surface::border_hint_pixel(r, g, b) || surface::classify_pixel(r, g, b) == surface::WATER;
       }},
  };
  const auto& pal = palette();
  for (const Case& c : cases)
    for (Paint a : c.from)
      for (Paint b : c.to)
        for_each_blend(pal[a], pal[b], [&](int r, int g, int bl, double t) {
          EXPECT_FALSE(c.bad(r, g, bl)) << c.what << ": " << pal[a].name << " / " << pal[b].name << " at " << t;
        });
}

TEST(Plan, CharacterComesFromWordsAtTheStartOfAWord) {
  struct Case {
    const char* text;
    double highland, forest, wet, volcanic;
  };
  // "chill" gives no hill because a letter comes before it. "ashore" and "fence" fail the
  // short-word rule, and "fens" passes as a plural. Four volcanic hits add up to 2 and are capped
  // at 1.
  const Case cases[] = {
      {"Kestrel Highlands: wind-cut uplands and hill forts", 1, 0, 0, 0},
      {"A chill wind over the plains", 0, 0, 0, 0},
      {"Untamed forest", 0, 0.5, 0, 0},
      {"Reed beds and slow rivers", 0, 0, 1, 0},
      {"Black hills and hot springs; the eruption scars still smoke", 0.5, 0, 0, 1},
      {"Washed ashore by the fence", 0, 0, 0, 0},
      {"Ash and cinders", 0, 0, 0, 1},
      {"Cinderfall, the fens", 0, 0, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    const Character got = character_from_text(c.text);
    EXPECT_DOUBLE_EQ(got.highland, c.highland) << c.text;
    EXPECT_DOUBLE_EQ(got.forest, c.forest) << c.text;
    EXPECT_DOUBLE_EQ(got.wet, c.wet) << c.text;
    EXPECT_DOUBLE_EQ(got.volcanic, c.volcanic) << c.text;
  }
}

TEST(Plan, AnchorsBiasesAndTheZoneRegion) {
  const Json planet = J(R"({
    "seed": 5,
    "continent_span": {"lat": 0.5, "lon": 0.25},
    "region_size_bias": {"Ashen": 8, "Middle": -2},
    "regions": [
      {"name": "Middle", "anchor": [0.5, 0.5], "lore": "farmland"},
      {"name": "Ashen", "anchor": [0.8, 0.25], "lore": "an old eruption"},
      {"name": "Quiet", "anchor": [0.2, 0.75]}
    ],
    "cities": [{"name": "Town", "anchor": [0.25, 1.5]}],
    "lore_overrides": {"sector_lore": {"Quiet Exclusion Zone": "closed"}}
  })");
  // With lon 0.25 and raster width 720, cell_px = 1000 / 180, about 5.56 pixels per cell.
  const MapPlan plan = read_plan(planet, "x", 1000, 800, 720);
  EXPECT_EQ(plan.seed, 5u);
  EXPECT_DOUBLE_EQ(plan.cell_px, 1000 / (0.25 * 720));
  ASSERT_EQ(plan.regions.size(), 3u);
  // Ashen's anchor (0.8, 0.25) scales to (800, 200) on the 1000 x 800 picture.
  EXPECT_DOUBLE_EQ(plan.regions[1].site.at.x, 800);
  EXPECT_DOUBLE_EQ(plan.regions[1].site.at.y, 200);
  EXPECT_DOUBLE_EQ(plan.regions[1].bias_px, 8 * plan.cell_px);
  EXPECT_DOUBLE_EQ(plan.regions[0].bias_px, -2 * plan.cell_px);
  EXPECT_DOUBLE_EQ(plan.regions[2].bias_px, 0);
  ASSERT_EQ(plan.cities.size(), 1u);
  // A y anchor of 1.5 gives 1200, which is clamped to height - 0.5 = 799.5.
  EXPECT_DOUBLE_EQ(plan.cities[0].at.y, 799.5) << "anchors are clamped into the picture";
  EXPECT_EQ(plan.threat_region, 2) << "the lore's zone name wins over volcanic lore";

  Json unnamed = planet;
  unnamed.erase("lore_overrides");
  // Only Ashen's lore scores as volcanic ("eruption"). "Ashen" itself does not count, because a
  // letter follows "ash".
  EXPECT_EQ(read_plan(unnamed, "x", 1000, 800, 720).threat_region, 1) << "without a name, the most volcanic";
  unnamed.erase("regions");
  EXPECT_EQ(read_plan(unnamed, "x", 1000, 800, 720).threat_region, -1);
}

// Two regions split down the middle of a 400 x 200 picture.
TEST(Roads, EveryTownReachesItsOwnHeartAndRegionsAreJoined) {
  MapPlan plan;
  plan.width = 400, plan.height = 200;
  plan.regions = {{{"West", {100, 100}}, {}, 0}, {{"East", {300, 100}}, {}, 0}};
  plan.cities = {{"W1", {40, 40}}, {"W2", {150, 170}}, {"E1", {220, 150}}, {"E2", {360, 160}}};
  // Only the owner grid matters here: x < 200 belongs to region 0 and the rest to region 1.
  Territory t{Grid<std::int16_t>(400, 200, 0), Grid<Character>(400, 200), Grid<float>(400, 200)};
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x) t.owner.at(x, y) = 1;
  const RoadPlan roads = plan_roads(plan, t, {{380, 20}});

  ASSERT_EQ(roads.nodes.size(), 7u);
  std::set<std::pair<int, int>> links;
  for (const Link& l : roads.links) links.insert({std::min(l.a, l.b), std::max(l.a, l.b)});
  // Cities are nodes 2..5, and because hearts come first in region order, a town's owner is also
  // its heart's node index.
  for (int town = 2; town < 6; ++town) {
    const int heart = roads.owner[town];
    EXPECT_TRUE(links.count({std::min(town, heart), std::max(town, heart)})) << "town " << town;
  }
  // W2 (150, 170) and E1 (220, 150) are about 73 pixels apart, against 200 between the hearts.
  EXPECT_TRUE(links.count({3, 4})) << "the regions meet between their two closest towns, W2 and E1";
  // The landmark (380, 20) is about 113 pixels from East's heart, against about 141 from E2, and
  // all other nodes are on West ground or farther away.
  EXPECT_TRUE(links.count({1, 6})) << "the landmark hangs off the nearest place in its own region, East's heart";

  // Every node is reachable from every other.
  std::vector<int> group(roads.nodes.size());
  for (std::size_t k = 0; k < group.size(); ++k) group[k] = static_cast<int>(k);
  auto find = [&](int k) {
    while (group[k] != k) k = group[k];
    return k;
  };
  for (const Link& l : roads.links) group[find(l.a)] = find(l.b);
  for (std::size_t k = 1; k < group.size(); ++k) EXPECT_EQ(find(static_cast<int>(k)), find(0)) << "node " << k;
}

namespace {

// A 20 x 40 whole-sphere raster: anchor (x, y) addresses cell
// (floor((1 - y) * 20), floor(x * 40)).
constexpr int kH = 20, kW = 40;

surface::TerrainRaster land_raster() {
  surface::TerrainRaster r;
  r.h = kH, r.w = kW;
  r.terrain.assign(kH * kW, surface::LAND);
  r.borderHint.assign(kH * kW, 0);
  return r;
}

void put(surface::TerrainRaster& r, int row, int col, Terrain t) { r.terrain[row * kW + col] = t; }

// Three CITY cells in a row, so the marker's centre is the middle cell.
void marker(surface::TerrainRaster& r, int row, int col) {
  for (int k = 0; k < 3; ++k) put(r, row, col + k, surface::CITY);
}

// Cell centre as an anchor, with rows counted downward; anchor(10, 8) is (0.2125, 0.475).
Json anchor(int row, int col) { return Json::array({(col + 0.5) / kW, 1 - (row + 0.5) / kH}); }

Json fixture_planet() {
  Json p = J(R"({"continent_span": {"lat": 1, "lon": 1, "center_lat": 0.5, "center_lon": 0.5},
                 "lore_overrides": {"sector_lore": {"East Exclusion Zone": "closed"}}})");
  p["regions"] = Json::array({Json{{"name", "West"}, {"anchor", anchor(10, 8)}},
                              Json{{"name", "East"}, {"anchor", anchor(10, 30)}}});
  p["cities"] = Json::array({Json{{"name", "Alpha"}, {"anchor", anchor(5, 6)}},
                             Json{{"name", "Beta"}, {"anchor", anchor(15, 30)}}});
  return effective_planet(&p, nullptr);
}

// Two markers give the six CITY cells, the single POI cell gives poi_sizes {1}, and the 3 x 3
// block gives threat_sizes {9}.
surface::TerrainRaster fixture_raster() {
  auto r = land_raster();
  marker(r, 5, 5);    // Alpha's
  marker(r, 15, 29);  // Beta's
  put(r, 8, 12, surface::POI);
  for (int row = 3; row < 6; ++row)
    for (int col = 32; col < 35; ++col) put(r, row, col, surface::THREAT);
  for (int row = 0; row < kH; ++row) put(r, row, 20, surface::MOUNTAIN);  // keeps the zone in East
  return r;
}

// Matches on a substring of any failure text.
bool has_failure(const MapCheck& c, const std::string& part) {
  for (const auto& f : c.failures)
    if (f.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Check, AWellMadeMapPasses) {
  const MapCheck c = check_map(fixture_raster(), fixture_planet(), 7);
  EXPECT_TRUE(c.failures.empty()) << describe(c);
  ASSERT_EQ(c.cities.size(), 2u);
  EXPECT_EQ(c.cities[0].snap2, 0) << "marker centre (5, 6) on anchor cell (5, 6)";
  EXPECT_TRUE(c.cities[0].nearest_is_own);
  EXPECT_EQ(c.cities[1].region, "East");
  EXPECT_EQ(c.zone_region, "East");
  EXPECT_EQ(c.classes[surface::CITY], 6);
  EXPECT_EQ(c.poi_sizes, std::vector<int>{1});
  EXPECT_EQ(c.threat_sizes, std::vector<int>{9});
}

TEST(Check, EachFlawIsReported) {
  struct Case {
    const char* what;
    void (*spoil)(surface::TerrainRaster&, Json&);
    const char* failure;
  };
  // Each case spoils one thing in a fresh fixture and expects a failure whose text contains the
  // given words.
  const Case cases[] = {
      {"region anchored in a lake",
       [](surface::TerrainRaster& r, Json&) { put(r, 10, 8, surface::WATER); }, "region West is anchored on WATER"},
      {"city without a marker",
       [](surface::TerrainRaster& r, Json&) {
         for (int k = 0; k < 3; ++k) put(r, 15, 29 + k, surface::LAND);
       },
       "city Beta found no marker"},
      {"the first city takes the second one's nearest marker",
       [](surface::TerrainRaster& r, Json& p) {
         // Alpha's marker is removed and a new one is placed at row 15, columns 10..12. Beta is
         // moved next to it, so that the new marker is the nearest one for both cities.
         for (int k = 0; k < 3; ++k) put(r, 5, 5 + k, surface::LAND);
         marker(r, 15, 10);
         p["cities"][1]["anchor"] = anchor(12, 11);
       },
       "city Beta lost its nearest marker"},
      {"no point of interest", [](surface::TerrainRaster& r, Json&) { put(r, 8, 12, surface::LAND); },
       "no point of interest"},
      {"no threat zone",
       [](surface::TerrainRaster& r, Json&) {
         for (auto& t : r.terrain)
           if (t == surface::THREAT) t = surface::LAND;
       },
       "no threat zone"},
      {"the zone on the wrong side",
       [](surface::TerrainRaster& r, Json&) {
         // The threat block moves to columns 10..12, west of the mountain column at 20.
         for (auto& t : r.terrain)
           if (t == surface::THREAT) t = surface::LAND;
         for (int row = 3; row < 6; ++row)
           for (int col = 10; col < 13; ++col) put(r, row, col, surface::THREAT);
       },
       "lore names a East Exclusion Zone, but the zone is not there"},
  };
  for (const Case& c : cases) {
    auto raster = fixture_raster();
    Json planet = fixture_planet();
    c.spoil(raster, planet);
    const MapCheck got = check_map(raster, planet, 7);
    EXPECT_TRUE(has_failure(got, c.failure)) << c.what << "\n" << describe(got);
  }
}

// The committed factory map is exactly what the painter makes from its
// planet.json, and the planet view reads it as intended.
TEST(FactoryMap, IsReproducibleAndFindsEveryAnchor) {
  // The folder path is built from the VESKO_CONFIG_DIR compile-time macro.
  const fs::path folder = fs::path(VESKO_CONFIG_DIR) / "systems" / "dalvoro" / "planets" / "sunaya";
  const Json planet = read_json(folder / "planet.json");
  ASSERT_TRUE(planet.is_object());
  // Default MapSize, so that the fresh paint has the same size as the committed map.png.
  const MapPicture painted = paint_map(planet, "sunaya", MapSize{});
  EXPECT_TRUE(painted.notes.empty());

  Picture committed;
  ASSERT_EQ(read_png_rgba((folder / "map.png").string(), committed), "");
  ASSERT_EQ(committed.width, painted.width);
  ASSERT_EQ(committed.height, painted.height);
  std::size_t differ = 0;
  // The committed image is RGBA at four bytes per pixel, and the painted one RGB at three; alpha
  // is not compared.
  for (std::size_t k = 0; k < painted.rgb.size() / 3; ++k)
    for (int q = 0; q < 3; ++q) differ += committed.rgba[k * 4 + q] != painted.rgb[k * 3 + q];
  EXPECT_EQ(differ, 0u) << "map.png is stale: run vesko-mapgen on planet.json";

  // The biome preset file is chosen by the planet's biome name and merged in before the committed
  // image is checked.
  const Json preset = read_json(fs::path(VESKO_CONFIG_DIR) / "biomes" / (planet_biome_name(&planet) + ".json"));
  const Json effective = effective_planet(&planet, &preset);
  const auto raster = surface::raster_from_image({committed.width, committed.height, committed.rgba.data()},
                                                 effective["continent_span"], 360, 720);
  const MapCheck c = check_map(raster, effective, surface::planet_seed(effective, "sunaya"));
  EXPECT_TRUE(c.failures.empty()) << describe(c);
  EXPECT_EQ(c.cities.size(), 12u);
  EXPECT_GT(c.landmarks.size(), 0u) << "a few unnamed markers for landmarks";
}

/*
 * Checks terrain_palette, which turns a galaxy's colour table plus a planet's own colors object
 * into one Rgb per terrain class.
 */
#include <gtest/gtest.h>

#include "vesko/merge.hpp"
#include "vesko/surface/palette.hpp"

namespace vesko::surface {
namespace {

const Json kGalaxy = parse_json(R"({
  "colors": {"ocean": [10, 20, 30], "land": [1, 2, 3], "vegetation": [4, 5, 6], "mountain": [7, 8, 9],
             "road": [11, 12, 13], "city_marker": [14, 15, 16], "poi": [17, 18, 19], "threat": [21, 22, 23]},
  "vegetation_variants": {"frozen": [140, 172, 188]}
})");

TEST(PlanetPalette, PlanetColoursOverlayTheGalaxyKeyByKey) {
  struct Case {
    const char* name;
    const char* colors;
    Terrain terrain;
    Rgb expected;
  };
  // A planet entry must be a three-number list or the name of a galaxy vegetation variant;
  // anything else keeps the galaxy colour. WATER reads the ocean entry and CITY reads city_marker.
  // Channels are clamped to 0 to 255 and rounded, so -4, 300 and 12.5 give 0, 255 and 13.
  const Case cases[] = {
      {"no own colours", "{}", VEGETATION, {4, 5, 6}},
      {"a triple replaces", R"({"vegetation": [200, 100, 50]})", VEGETATION, {200, 100, 50}},
      {"a variant name replaces", R"({"vegetation": "frozen"})", VEGETATION, {140, 172, 188}},
      {"an unknown variant is ignored", R"({"vegetation": "molten"})", VEGETATION, {4, 5, 6}},
      {"a number is ignored", R"({"vegetation": 7})", VEGETATION, {4, 5, 6}},
      {"a pair is ignored", R"({"land": [1, 2]})", LAND, {1, 2, 3}},
      {"ocean also colours inland water", R"({"ocean": [9, 9, 9]})", WATER, {9, 9, 9}},
      {"city cells take city_marker", "{}", CITY, {14, 15, 16}},
      {"channels are clamped and rounded", R"({"threat": [-4, 300, 12.5]})", THREAT, {0, 255, 13}},
  };
  for (const Case& c : cases) {
    Json planet = Json::object();
    planet["colors"] = parse_json(c.colors);
    EXPECT_EQ(terrain_palette(kGalaxy, planet)[c.terrain], c.expected) << c.name;
  }
}

TEST(PlanetPalette, FactoryDefaultsGiveEveryClassAColour) {
  // Built with no files at all, so every colour comes from the defaults alone.
  const TerrainPalette p = terrain_palette(effective_galaxy(nullptr), effective_planet(nullptr, nullptr));
  EXPECT_EQ(p[MOUNTAIN], (Rgb{120, 113, 105}));
  EXPECT_EQ(p[ROAD], (Rgb{235, 205, 60}));
  EXPECT_EQ(p[OCEAN], p[WATER]);
}

}  // namespace
}  // namespace vesko::surface

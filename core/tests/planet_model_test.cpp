/*
 * Exercises build_planet_model end to end: from a merged planet config, a slug, a raster size and
 * an optional decoded map image it produces terrain, regions, sectors, cities and population, plus
 * a warning when a named map image could not be used. expect_consistent checks the
 * cross-references every finished model must satisfy and is called after each test's own
 * expectations. The last test walks the factory configuration tree, layers each planet file over
 * its biome preset, decodes the map PNG when one is named and builds every planet at the galaxy's
 * raster size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "surface_fixture.hpp"
#include "vesko/merge.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/planet.hpp"
#include "vesko/surface/terrain.hpp"

#ifdef VESKO_TEST_PNG
#include <spng.h>
#endif

using namespace vesko;
using namespace vesko::surface;
using namespace vesko::surface::testing;

namespace {

namespace fs = std::filesystem;

// Reads the whole file into one string and parses it; the caller asserts the result is an object.
Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

// Decoded RGBA pixels, or the reason there are none.
struct Picture {
  // Width and height stay 0 and rgba stays empty whenever error is set, so callers test
  // rgba.empty() for failure.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::string error;
};

// A missing file is reported before any decoding; otherwise the outcome depends on whether the
// build defines VESKO_TEST_PNG.
Picture read_png(const fs::path& path) {
  Picture p;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    p.error = "file not found";
    return p;
  }
#ifdef VESKO_TEST_PNG
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, data.data(), data.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  // Each spng step runs only if the previous one returned 0, so the first error code is kept; the
  // decoded RGBA8 size is asked for first so the buffer can be sized before decoding.
  int err = spng_get_ihdr(ctx, &ihdr);
  if (!err) err = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  if (!err) {
    p.rgba.resize(size);
    err = spng_decode_image(ctx, p.rgba.data(), size, SPNG_FMT_RGBA8, 0);
  }
  // Freed before the error check so both the failing and the succeeding path release the context.
  spng_ctx_free(ctx);
  if (err) {
    p.error = spng_strerror(err);
    // Clearing keeps the rule that empty pixels mean failure even after a partial decode.
    p.rgba.clear();
    return p;
  }
  p.width = static_cast<int>(ihdr.width);
  p.height = static_cast<int>(ihdr.height);
#else
  // Without a decoder the pixels stay empty, so callers take the same failed-image path as for a
  // broken file.
  p.error = "this test build has no PNG decoder";
#endif
  return p;
}

// Everything the rest of the system relies on in a finished model.
void expect_consistent(const PlanetModel& m, const std::string& what) {
  SCOPED_TRACE(what);
  const int h = m.raster.h, w = m.raster.w;
  // Every per-cell vector must hold h times w entries and every per-region vector one entry per
  // region; 60 by 120 gives 7200 cells.
  const std::size_t n = static_cast<std::size_t>(h) * w;
  ASSERT_EQ(m.raster.terrain.size(), n);
  ASSERT_EQ(m.regionId.size(), n);
  ASSERT_EQ(m.sectorIndex.size(), n);
  ASSERT_EQ(m.sectors.size(), m.regions.size());
  ASSERT_EQ(m.regionStats.size(), m.regions.size());
  ASSERT_EQ(m.regionPopulation.size(), m.regions.size());

  std::vector<int> region_cells(m.regions.size(), 0);
  std::vector<std::vector<int>> sector_cells(m.regions.size());
  for (std::size_t r = 0; r < m.regions.size(); ++r) sector_cells[r].assign(m.sectors[r].size(), 0);
  for (std::size_t c = 0; c < n; ++c) {
    const int r = m.regionId[c], s = m.sectorIndex[c];
    // The land test applies only when regions exist; with none, every cell must still carry region
    // -1, since any non-negative id fails the bound check below.
    if (!m.regions.empty()) {
      ASSERT_EQ(r >= 0, is_land(m.raster.terrain[c])) << "cell " << c;
    }
    // A cell outside every region must also be outside every sector.
    if (r < 0) {
      ASSERT_EQ(s, -1) << "cell " << c;
      continue;
    }
    ASSERT_LT(r, static_cast<int>(m.regions.size()));
    ++region_cells[r];
    ASSERT_GE(s, 0) << "cell " << c;
    ASSERT_LT(s, static_cast<int>(m.sectors[r].size())) << "cell " << c;
    ++sector_cells[r][s];
  }
  double total = 0;
  // Region and sector ids must equal their positions, stored cell counts must match the recount
  // above, no sector may be empty, and populations must add up exactly from sectors to regions to
  // the planet.
  for (std::size_t r = 0; r < m.regions.size(); ++r) {
    EXPECT_EQ(m.regions[r].id, static_cast<int>(r));
    EXPECT_EQ(m.regions[r].cells, region_cells[r]);
    double sum = 0;
    for (std::size_t s = 0; s < m.sectors[r].size(); ++s) {
      const Sector& sec = m.sectors[r][s];
      EXPECT_EQ(sec.id, static_cast<int>(s));
      EXPECT_EQ(sec.cells, sector_cells[r][s]);
      EXPECT_GT(sec.cells, 0);
      EXPECT_GE(sec.population, 0);
      sum += sec.population;
    }
    EXPECT_EQ(m.regionPopulation[r], sum);
    total += sum;
  }
  EXPECT_EQ(m.population, total);
  for (const City& c : m.cities) {
    // A city's cell is its row-major index, so row 2, column 5 on a 120-wide raster is 245, and
    // its region is read from that cell.
    EXPECT_EQ(c.cell, c.i * w + c.j) << c.name;
    EXPECT_EQ(c.regionId, m.regionId[c.cell]) << c.name;
  }
  // Once the first landmark city appears, every later one must be a landmark, so all non-landmark
  // cities come before them.
  const auto first_landmark = std::find_if(m.cities.begin(), m.cities.end(), [](const City& c) { return c.landmark; });
  EXPECT_TRUE(std::all_of(first_landmark, m.cities.end(), [](const City& c) { return c.landmark; }))
      << "named cities come first";
}

// Generated continent terrain with four regions, six cities and four fixed city names, and no seed
// or map image, so the seed comes from the slug.
Json generated_planet() {
  return J(R"({
    "generation": {"land": {"mode": "continent", "fraction": [0.4, 0.5]}, "regions": 4, "cities": 6,
                   "poi": [2, 3], "threat_chance": 1,
                   "city_names": ["Avel", "Brisk", "Cormac", "Dunmore"]},
    "population": {"colonized": [1000, 90000], "wild": [1, 40]}
  })");
}

}  // namespace

TEST(PlanetSeed, ConfiguredSeedOrTheSlugHash) {
  struct Case {
    const char* config;
    std::uint32_t expected;
  };
  // An integer seed wraps to 32 bits: -1 gives 0xFFFFFFFF and 4294967338, which is 2^32 + 42,
  // gives 42. A null, missing or text seed falls back to the slug's hash.
  const Case cases[] = {
      {R"({"seed": 42})", 42u},
      {R"({"seed": -1})", 0xFFFFFFFFu},
      {R"({"seed": 4294967338})", 42u},
      {R"({"seed": null})", hash_text("sunaya")},
      {"{}", hash_text("sunaya")},
      {R"({"seed": "42"})", hash_text("sunaya")},
  };
  for (const auto& c : cases) EXPECT_EQ(planet_seed(J(c.config), "sunaya"), c.expected) << c.config;
}

TEST(PlanetModel, MissingMapImageFallsBackToGeneratedTerrainWithAWarning) {
  Json config = generated_planet();
  config["map_image"] = "map.png";
  PlanetInputs in;
  in.config = config;
  in.slug = "sunaya";
  in.h = 60;
  in.w = 120;
  // With no image given, this text ends up after the fixed prefix of the warning.
  in.imageError = "HTTP 404";
  const PlanetModel m = build_planet_model(in);
  ASSERT_TRUE(m.warning.has_value());
  EXPECT_EQ(*m.warning, "map image for sunaya failed, using placeholder terrain: HTTP 404");
  EXPECT_EQ(m.seed, hash_text("sunaya"));
  // The fallback must be exactly the generated terrain for the slug-derived seed, with no border
  // hints.
  const TerrainRaster expected = generate_terrain(config, m.seed, 60, 120);
  EXPECT_EQ(m.raster.terrain, expected.terrain);
  EXPECT_TRUE(m.raster.borderHint.empty());
  EXPECT_EQ(to_json(m)["warning"], *m.warning);
  expect_consistent(m, "fallback");

  // Without a map image named, a stale error or image is not looked at.
  for (const char* none : {"null", "\"\""}) {
    // A null or empty map_image counts as no image named: the leftover imageError is ignored and
    // no warning is produced or serialized.
    config["map_image"] = J(none);
    in.config = config;
    const PlanetModel plain = build_planet_model(in);
    EXPECT_FALSE(plain.warning.has_value()) << none;
    EXPECT_EQ(plain.raster.terrain, expected.terrain) << none;
    EXPECT_FALSE(to_json(plain).contains("warning")) << none;
  }
}

TEST(PlanetModel, ANamedImageIsReadIntoTheRasterAndAnchorsPlaceRegionsAndCities) {
  // 40 x 20 pixels, one per cell: land with a sea column and a grey city dot.
  const int pw = 40, ph = 20;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pw) * ph * 4);
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * pw + x) * 4];
      // Columns 18 to 21 form a sea strip that splits the land in two, and a 2 by 2 grey dot sits
      // at rows 9 to 10, columns 5 to 6; every other pixel is land-coloured.
      const bool sea = x >= 18 && x < 22;
      const bool dot = y >= 9 && y < 11 && x >= 5 && x < 7;
      const std::uint8_t colour[3] = {static_cast<std::uint8_t>(sea ? 40 : dot ? 200 : 200),
                                      static_cast<std::uint8_t>(sea ? 80 : dot ? 200 : 180),
                                      static_cast<std::uint8_t>(sea ? 220 : dot ? 200 : 140)};
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      p[3] = 255;
    }
  }
  Json config = J(R"({
    "map_image": "map.png",
    "continent_span": {"lat": 1, "lon": 1, "center_lat": 0.5, "center_lon": 0.5},
    "regions": [{"name": "West", "anchor": [0.2, 0.5], "lore": "W"}, {"name": "East", "anchor": [0.8, 0.5]}],
    "cities": [{"name": "Dotton", "anchor": [0.16, 0.5]}],
    "seed": 5
  })");
  PlanetInputs in;
  in.config = config;
  in.slug = "painted";
  in.h = 20;
  in.w = 40;
  in.image = RgbaImage{pw, ph, rgba.data()};
  // An error text next to a usable image must not become a warning.
  in.imageError = "ignored when an image is given";
  const PlanetModel m = build_planet_model(in);
  EXPECT_FALSE(m.warning.has_value());
  const TerrainRaster direct = raster_from_image(*in.image, config["continent_span"], 20, 40);
  EXPECT_EQ(m.raster.terrain, direct.terrain);
  // Painted terrain carries one border hint per cell, 20 times 40 = 800, unlike generated terrain.
  EXPECT_EQ(m.raster.borderHint.size(), 800u);
  ASSERT_EQ(m.regions.size(), 2u);
  EXPECT_EQ(m.regions[0].name, "West");
  EXPECT_EQ(m.regions[0].lore, "W");
  EXPECT_EQ(m.regions[1].name, "East");
  EXPECT_EQ(m.regions[0].cells + m.regions[1].cells,
            static_cast<int>(std::count_if(m.raster.terrain.begin(), m.raster.terrain.end(), is_land)));
  ASSERT_FALSE(m.cities.empty());
  EXPECT_EQ(m.cities[0].name, "Dotton");
  EXPECT_FALSE(m.cities[0].landmark);
  expect_consistent(m, "painted");

  // An image without pixels counts as a failed read.
  in.image = RgbaImage{0, 0, nullptr};
  in.imageError.clear();
  // A zero-sized image with null pixels counts as a failed read even with an empty imageError;
  // rfind at position 0 checks only that the warning starts with the prefix.
  const PlanetModel broken = build_planet_model(in);
  ASSERT_TRUE(broken.warning.has_value());
  EXPECT_EQ(broken.warning->rfind("map image for painted failed, using placeholder terrain: ", 0), 0u);
}

TEST(PlanetModel, SameInputsGiveTheSameModel) {
  PlanetInputs in;
  in.config = generated_planet();
  in.slug = "twice";
  in.h = 90;
  in.w = 180;
  const PlanetModel a = build_planet_model(in);
  const PlanetModel b = build_planet_model(in);
  // Comparing the serialized JSON and the raw per-cell vectors shows repeated builds agree
  // everywhere.
  EXPECT_EQ(to_json(a).dump(), to_json(b).dump());
  EXPECT_EQ(a.raster.terrain, b.raster.terrain);
  EXPECT_EQ(a.regionId, b.regionId);
  EXPECT_EQ(a.sectorIndex, b.sectorIndex);
  expect_consistent(a, "generated");

  // The config sets no seed, so a new slug changes the hash-derived seed and with it the model.
  in.slug = "other";
  EXPECT_NE(to_json(build_planet_model(in)).dump(), to_json(a).dump()) << "the slug seeds the planet";
}

TEST(PlanetModel, JsonCarriesTheRecordsUnderTheirFieldNames) {
  PlanetInputs in;
  in.config = generated_planet();
  in.slug = "fields";
  in.h = 90;
  in.w = 180;
  const PlanetModel m = build_planet_model(in);
  ASSERT_FALSE(m.regions.empty());
  ASSERT_FALSE(m.cities.empty());
  const Json j = to_json(m);
  auto keys = [](const Json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
  };
  // Key order is part of the serialized form, so the lists are compared in order.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"seed", "h", "w", "terrainCounts", "borderHint", "regions", "sectors", "cities",
                                               "regionStats", "regionPopulation", "population"}));
  EXPECT_EQ(keys(j["regions"][0]), (std::vector<std::string>{"id", "name", "lore", "cells", "lat", "lon", "seedCell"}));
  EXPECT_EQ(keys(j["sectors"][0][0]), (std::vector<std::string>{"id", "name", "lore", "colonized", "threat",
                                                                "population", "cells", "lat", "lon", "stats"}));
  EXPECT_EQ(keys(j["cities"][0]),
            (std::vector<std::string>{"name", "i", "j", "cell", "regionId", "blobSize", "landmark"}));

  EXPECT_EQ(j["seed"], m.seed);
  long long counted = 0;
  for (const Json& c : j["terrainCounts"]) counted += c.get<long long>();
  EXPECT_EQ(keys(j["terrainCounts"]), (std::vector<std::string>{"OCEAN", "LAND", "MOUNTAIN", "WATER", "ROAD",
                                                                 "VEGETATION", "CITY", "POI", "THREAT"}));
  EXPECT_EQ(j["terrainCounts"]["CITY"].get<long long>(),
            std::count(m.raster.terrain.begin(), m.raster.terrain.end(), std::uint8_t{CITY}));
  EXPECT_FALSE(j["borderHint"].get<bool>());
  // Class counts must cover every cell: 90 times 180 = 16200.
  EXPECT_EQ(counted, 90 * 180);
  EXPECT_EQ(j["regions"][0]["name"], m.regions[0].name);
  EXPECT_EQ(j["sectors"][0][0]["population"], m.sectors[0][0].population);
  EXPECT_TRUE(j["sectors"][0][0]["population"].is_number_integer());
  EXPECT_EQ(j["regionStats"][0].dump(), m.regionStats[0].dump());
  EXPECT_EQ(j["population"], m.population);
  // A sector without a threat shows null, one with a threat its text.
  for (std::size_t r = 0; r < m.sectors.size(); ++r)
    for (std::size_t k = 0; k < m.sectors[r].size(); ++k) {
      const Json& threat = j["sectors"][r][k]["threat"];
      if (m.sectors[r][k].threat)
        EXPECT_EQ(threat, *m.sectors[r][k].threat);
      else
        EXPECT_TRUE(threat.is_null());
    }
}

TEST(FactoryPlanets, EveryPlanetBuildsAndTheMapPlanetKeepsItsNames) {
  const fs::path root{VESKO_CONFIG_DIR};
  const Json galaxy = effective_galaxy(nullptr);
  // Raster size comes from the default galaxy; a missing key reads as 0, which the assertions
  // below catch.
  const int h = static_cast<int>(number_or(member(galaxy, "raster_height"), 0));
  const int w = static_cast<int>(number_or(member(galaxy, "raster_width"), 0));
  ASSERT_EQ(h, 360);
  ASSERT_EQ(w, 720);

  std::vector<fs::path> files;
  for (const auto& system : fs::directory_iterator(root / "systems")) {
    if (!fs::is_directory(system.path() / "planets")) continue;
    for (const auto& planet : fs::directory_iterator(system.path() / "planets"))
      if (fs::exists(planet.path() / "planet.json")) files.push_back(planet.path() / "planet.json");
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 42u);

  int with_map = 0;
  for (const fs::path& file : files) {
    const fs::path folder = file.parent_path();
    const std::string slug = folder.filename().string();
    // Reads as system/slug, taken from two levels above the planet folder.
    const std::string where = folder.parent_path().parent_path().filename().string() + "/" + slug;
    const Json planet_file = read_json(file);
    ASSERT_TRUE(planet_file.is_object()) << where;
    // Each planet file is layered over the biome preset it names, read from biomes/<name>.json.
    const Json preset = read_json(root / "biomes" / (planet_biome_name(&planet_file) + ".json"));
    PlanetInputs in;
    in.config = effective_planet(&planet_file, &preset);
    in.slug = slug;
    in.h = h;
    in.w = w;

    Picture picture;
    if (has_map_image(in.config)) {
      ++with_map;
      // The image path is relative to the planet's folder; a failed decode leaves only its error
      // text for the builder.
      picture = read_png(folder / in.config["map_image"].get<std::string>());
      if (picture.rgba.empty())
        in.imageError = picture.error;
      else
        in.image = RgbaImage{picture.width, picture.height, picture.rgba.data()};
    }
    const PlanetModel m = build_planet_model(in);
    expect_consistent(m, where);
    EXPECT_FALSE(m.regions.empty()) << where;

    if (!has_map_image(in.config)) {
      EXPECT_FALSE(m.warning.has_value()) << where;
      continue;
    }
    // Only one factory planet names a map image.
    EXPECT_EQ(where, "dalvoro/sunaya");
    // When decoding failed, the warning must carry the decoder's reason and the six anchored
    // regions must still be seeded on placeholder terrain.
    if (!in.image) {
      ASSERT_TRUE(m.warning.has_value()) << where;
      EXPECT_EQ(*m.warning, "map image for sunaya failed, using placeholder terrain: " + picture.error);
      EXPECT_EQ(m.regions.size(), 6u) << "anchored regions seed on the placeholder terrain too";
      continue;
    }
    EXPECT_FALSE(m.warning.has_value()) << where;
    ASSERT_EQ(m.regions.size(), 6u) << where;
    Json& regions = in.config["regions"];
    for (std::size_t r = 0; r < 6; ++r) {
      EXPECT_EQ(m.regions[r].name, regions[r]["name"]) << where;
      EXPECT_GT(m.regions[r].cells, 0) << m.regions[r].name;
    }
    Json& cities = in.config["cities"];
    ASSERT_EQ(cities.size(), 12u);
    ASSERT_GE(m.cities.size(), 12u);
    // The twelve configured cities come first in config order; a positive blobSize shows each
    // found a marker on the painted map, and a non-negative regionId shows it landed in a region.
    for (std::size_t k = 0; k < 12; ++k) {
      EXPECT_EQ(m.cities[k].name, cities[k]["name"]) << where;
      EXPECT_FALSE(m.cities[k].landmark) << m.cities[k].name;
      EXPECT_GT(m.cities[k].blobSize, 0) << m.cities[k].name << " found no marker on the painted map";
      EXPECT_GE(m.cities[k].regionId, 0) << m.cities[k].name;
    }
  }
  EXPECT_EQ(with_map, 1);
}

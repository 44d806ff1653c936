// `vesko planet` and `vesko raster` on a small config tree of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "planet_picture.hpp"
#include "png_io.hpp"
#include "surface_commands.hpp"
#include "vesko/merge.hpp"
#include "vesko/surface/classify.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/planet.hpp"
#include "vesko/surface/terrain.hpp"

namespace vesko::tools {
namespace {

namespace fs = std::filesystem;
using surface::Terrain;

// These match raster_height and raster_width in the galaxy.json that SetUp writes.
constexpr int kH = 45, kW = 90;

struct CommandRun {
  int code;
  std::string out, err;
};

// Swaps the buffers of cout and cerr for string streams while the command runs, then restores
// them, so each case can check the exit code, stdout and stderr separately.
template <typename Command>
CommandRun run(Command command, std::vector<std::string> args) {
  std::ostringstream out, err;
  auto* old_out = std::cout.rdbuf(out.rdbuf());
  auto* old_err = std::cerr.rdbuf(err.rdbuf());
  const int code = command(args);
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  return {code, out.str(), err.str()};
}

// Reads the whole file as bytes. A missing file yields an empty vector, and the size checks then
// catch it.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so a deep config path can be written in one call.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A 60 x 40 picture: sea with a land block crossed by a red border line.
png::Picture painted_island() {
  // Every byte starts at 255, so alpha is opaque and the loop only overwrites RGB. Land covers x
  // 10 to 49 and y 8 to 31, and land column 30 is pure red.
  png::Picture p{60, 40, {}};
  p.rgba.assign(60 * 40 * 4, 255);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      std::uint8_t* px = &p.rgba[static_cast<std::size_t>(y * 60 + x) * 4];
      const bool land = x >= 10 && x < 50 && y >= 8 && y < 32;
      const bool border = land && x == 30;
      const std::uint8_t r = border ? 255 : land ? 190 : 30, g = border ? 0 : land ? 180 : 60,
                         b = border ? 0 : land ? 150 : 160;
      px[0] = r, px[1] = g, px[2] = b;
    }
  return p;
}

class SurfaceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps separate test processes out of each other's folders, and remove_all
    // clears what an earlier run left behind.
    root = fs::temp_directory_path() / ("vesko-surface-cli-" + std::to_string(::getpid()));
    fs::remove_all(root);
    write_text(root / "galaxy.json", R"({"raster_height": 45, "raster_width": 90})");
    write_text(root / "systems/sol/system.json", "{}");
    write_text(root / "systems/sol/planets/terra/planet.json", R"({"seed": 77})");
    // atlas names a map.png that is never written. glass has a file with a PNG signature and no
    // valid data after it. sneak points map_image at another planet's file through "..". These are
    // the three failure cases checked later.
    write_text(root / "systems/sol/planets/atlas/planet.json", R"({"seed": 77, "map_image": "map.png"})");
    write_text(root / "systems/sol/planets/glass/planet.json", R"({"seed": 77, "map_image": "map.png"})");
    write_text(root / "systems/sol/planets/glass/map.png", "\x89PNG\r\n\x1a\nnot really");
    write_text(root / "systems/sol/planets/sneak/planet.json", R"({"seed": 77, "map_image": "../terra/planet.json"})");
    // isle has a real painted map and a continent_span that gives only lat and lon.
    write_text(root / "systems/sol/planets/isle/planet.json",
               R"({"seed": 5, "map_image": "map.png", "continent_span": {"lat": 0.5, "lon": 0.5}})");
    const png::Picture island = painted_island();
    std::vector<std::uint8_t> rgb;
    // Drops the alpha byte of each pixel, because write_png_rgb takes three bytes per pixel.
    for (std::size_t i = 0; i < island.rgba.size(); i += 4) rgb.insert(rgb.end(), &island.rgba[i], &island.rgba[i + 3]);
    ASSERT_EQ(png::write_png_rgb((root / "systems/sol/planets/isle/map.png").string(), 60, 40, rgb), "");
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs planet_command on the fixture's config tree in system sol, with any extra options
  // appended after the slug.
  CommandRun planet(const std::string& slug, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{root.string(), "sol", slug};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(planet_command, args);
  }

  fs::path root;
};

TEST_F(SurfaceCommands, PlanetPrintsTheModelAndWritesItsRastersConsistently) {
  const fs::path raster = root / "t.raw", regions = root / "t.reg", sectors = root / "t.sec";
  const CommandRun r = planet("terra", {"--raster-out", raster.string(), "--regions-out", regions.string(), "--sectors-out",
                                 sectors.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json model = parse_json(r.out);
  EXPECT_EQ(model["seed"], 77);
  EXPECT_EQ(model["h"], kH);
  EXPECT_EQ(model["w"], kW);
  // terra has no map image, so its model carries no border hint.
  EXPECT_FALSE(model["borderHint"].get<bool>());
  ASSERT_FALSE(model["regions"].empty());

  const auto bytes = read_file(raster);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kH * kW));
  // The count for each terrain class in the JSON must equal the number of bytes of that class in
  // the raw raster.
  for (int c = 0; c < surface::kTerrainClasses; ++c)
    EXPECT_EQ(model["terrainCounts"][surface::terrain_name(static_cast<std::uint8_t>(c))].get<long long>(),
              std::count(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(c)))
        << surface::terrain_name(static_cast<std::uint8_t>(c));

  // Every region's cell count is what the region file holds, little-endian.
  const auto region_bytes = read_file(regions);
  ASSERT_EQ(region_bytes.size(), static_cast<std::size_t>(2 * kH * kW));
  std::vector<long long> cells(model["regions"].size(), 0);
  for (std::size_t i = 0; i < region_bytes.size(); i += 2) {
    // Two bytes per cell, low byte first. The int16 cast turns bytes 0xFF 0xFF into -1, a cell
    // outside every region.
    const auto id = static_cast<std::int16_t>(region_bytes[i] | (region_bytes[i + 1] << 8));
    if (id < 0) continue;
    ++cells.at(static_cast<std::size_t>(id));
    // i / 2 is the cell index in the terrain raster, since the region file has two bytes per cell.
    EXPECT_TRUE(surface::is_land(bytes[i / 2])) << "cell " << i / 2;
  }
  for (const Json& region : model["regions"]) EXPECT_EQ(region["cells"], cells[region["id"].get<std::size_t>()]);
  EXPECT_EQ(read_file(sectors).size(), static_cast<std::size_t>(2 * kH * kW));
}

TEST_F(SurfaceCommands, AnUnusableMapImageWarnsAndFallsBackToTheGeneratedTerrain) {
  // The fallback must equal terrain generated from the default planet config, with the planet's
  // seed 77, at 45 by 90 cells.
  const Json config = effective_planet(nullptr, nullptr);
  const surface::TerrainRaster generated = surface::generate_terrain(config, 77, kH, kW);
  struct Case {
    const char* planet;
    const char* reason;  // part of the error text after the warning
  };
  // Each case pairs a planet with a fragment of the reader's error that must appear after the
  // common warning.
  for (const Case& c : {Case{"atlas", "cannot read"}, Case{"glass", "cannot"}, Case{"sneak", "Invalid path"}}) {
    const fs::path raster = root / (std::string(c.planet) + ".raw");
    const CommandRun r = planet(c.planet, {"--raster-out", raster.string()});
    ASSERT_EQ(r.code, 0) << c.planet << ": " << r.err;
    const std::string warning = std::string("map image for ") + c.planet + " failed, using placeholder terrain: ";
    // rfind at position 0 checks that stderr starts with the warning.
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // The warning in the JSON is stderr without its trailing newline.
    EXPECT_EQ(parse_json(r.out)["warning"], r.err.substr(0, r.err.size() - 1));
    EXPECT_EQ(read_file(raster), generated.terrain) << c.planet;
  }
}

TEST_F(SurfaceCommands, APaintedMapIsReadWithItsBorderHints) {
  // These asserts pin the island's colours to land and ocean, so a changed classifier fails here
  // and not in the model checks.
  ASSERT_EQ(surface::classify_pixel(190, 180, 150), surface::LAND);
  ASSERT_EQ(surface::classify_pixel(30, 60, 160), surface::OCEAN);
  const CommandRun r = planet("isle");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json model = parse_json(r.out);
  EXPECT_TRUE(model["borderHint"].get<bool>());
  EXPECT_GT(model["terrainCounts"]["LAND"].get<long long>(), 0);
  EXPECT_FALSE(model.contains("warning"));
}

TEST_F(SurfaceCommands, PlanetRefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string dir = root.string();
  // Each case must exit with 1, put its message on stderr and print nothing on stdout.
  const Case cases[] = {
      {{dir, "sol"}, "planet takes three arguments"},
      {{dir, "nowhere", "terra"}, "no system named nowhere"},
      {{dir, "sol", "pluto"}, "no planet named pluto in system sol"},
      {{dir, "sol", "terra", "--shiny"}, "unknown option --shiny"},
      {{dir, "sol", "terra", "--png"}, "--png needs a value"},
      {{dir, "sol", "terra", "--png", dir + "/x.png", "--scale", "0"}, "--scale takes a whole number"},
      {{dir, "sol", "terra", "--png", dir + "/x.png", "--scale", "2x"}, "--scale takes a whole number"},
      {{dir + "/missing", "sol", "terra"}, "config folder not found"},
      {{dir, "sol", "terra", "--raster-out", dir + "/no/such/dir/t.raw"}, "cannot open"},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(planet_command, c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
  // Each galaxy.json breaks the raster size: a string height with no width, a zero width, a
  // fractional height, and 8192 by 8192 cells, which is over the cell limit.
  for (const char* galaxy : {R"({"raster_height": "tall"})", R"({"raster_width": 0})", R"({"raster_height": 45.5})",
                             R"({"raster_height": 8192, "raster_width": 8192})"}) {
    write_text(root / "galaxy.json", galaxy);
    const CommandRun r = planet("terra");
    EXPECT_EQ(r.code, 1) << galaxy;
    EXPECT_NE(r.err.find("raster_height and raster_width"), std::string::npos) << r.err;
  }
}

TEST_F(SurfaceCommands, ThePictureIsTheRasterNorthUpAndCanBeCropped) {
  const fs::path full = root / "full.png", cropped = root / "crop.png";
  // The full picture also draws sector borders; the second one is cropped to the land.
  ASSERT_EQ(planet("isle", {"--png", full.string(), "--scale", "3", "--sectors"}).code, 0);
  ASSERT_EQ(planet("isle", {"--png", cropped.string(), "--scale", "3", "--crop"}).code, 0);
  png::Picture a, b;
  ASSERT_EQ(png::read_png_rgba(full.string(), a), "");
  ASSERT_EQ(png::read_png_rgba(cropped.string(), b), "");
  // Without --crop, the picture is exactly the raster multiplied by the scale: 270 by 135 pixels.
  EXPECT_EQ(a.width, kW * 3);
  EXPECT_EQ(a.height, kH * 3);
  EXPECT_LT(b.width, a.width);
  EXPECT_LT(b.height, a.height);
  // The top left of the full picture is the north-west sea, in the ocean colour.
  const surface::Rgb ocean = surface::terrain_palette(effective_galaxy(nullptr), effective_planet(nullptr, nullptr))[0];
  // Raster row 0 is south, so the first pixel of the picture is the north-west corner cell, which
  // the test expects in the plain ocean colour.
  EXPECT_EQ((surface::Rgb{a.rgba[0], a.rgba[1], a.rgba[2]}), ocean);
}

// Land fills columns 0 to 2 and 97 to 99 of rows 8 to 11. On the raster that is two pieces; across
// the seam it is one block.
TEST(PlanetPicture, CroppingKeepsLandThatStraddlesTheSeamInOnePiece) {
  surface::PlanetModel m;
  m.raster.h = 20;
  m.raster.w = 100;
  m.raster.terrain.assign(20 * 100, surface::OCEAN);
  for (int row = 8; row < 12; ++row)
    for (int col : {0, 1, 2, 97, 98, 99}) m.raster.terrain[static_cast<std::size_t>(row * 100 + col)] = surface::LAND;
  m.regionId.assign(20 * 100, -1);
  m.sectorIndex.assign(20 * 100, -1);
  surface::TerrainPalette palette{};
  palette[surface::LAND] = {200, 200, 200};
  // The options are scale 1, no sectors and crop on; land_frame is then called with a margin of 6.
  const RgbPicture p = planet_picture(m, palette, {1, false, true});
  // Six land columns plus a margin each side, not the hundred columns between.
  EXPECT_EQ(p.width, 6 + 12);
  EXPECT_EQ(p.height, 4 + 12);
  // The land sits in the middle columns, both halves together.
  const int y = p.height / 2;
  // col0 is 97 - 6 = 91, so x 6 to 11 show columns 97, 98, 99, 0, 1 and 2. y 8 maps to row 2 + 15
  // - 8 = 9, a land row.
  for (int x = 6; x < 12; ++x) EXPECT_EQ(p.rgb[static_cast<std::size_t>(y * p.width + x) * 3], 200) << x;
}

// Runs raster_command on the painted island and checks its output against raster_from_image called
// directly.
TEST(RasterCommand, CountsTheCellsOfAMapImage) {
  const fs::path dir = fs::temp_directory_path() / ("vesko-raster-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const png::Picture island = painted_island();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < island.rgba.size(); i += 4) rgb.insert(rgb.end(), &island.rgba[i], &island.rgba[i + 3]);
  const std::string image = (dir / "isle.png").string(), raw = (dir / "isle.raw").string();
  ASSERT_EQ(png::write_png_rgb(image, 60, 40, rgb), "");

  // A 30 by 60 raster from a span with 0.5 in all four fields, with the raw raster written to
  // disk.
  const CommandRun r = run(raster_command, {image, "--span", "0.5,0.5,0.5,0.5", "--size", "30x60", "--raster-out", raw});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json out = parse_json(r.out);
  long long total = 0;
  for (const auto& [name, count] : out["terrainCounts"].items()) total += count.get<long long>();
  // The terrain counts must add up to all 1800 cells.
  EXPECT_EQ(total, 30 * 60);
  // For this span and size, the window's rows are expected to run from 7 to 22.
  EXPECT_EQ(out["window"]["i0"], 7);
  EXPECT_EQ(out["window"]["i1"], 22);
  EXPECT_GT(out["borderHintCells"].get<long long>(), 0);
  const Json span = parse_json(R"({"lat": 0.5, "lon": 0.5, "center_lat": 0.5, "center_lon": 0.5})");
  // The raw file must hold the same bytes as converting the picture in memory with the same span
  // and size.
  EXPECT_EQ(read_file(raw), surface::raster_from_image({60, 40, island.rgba.data()}, span, 30, 60).terrain);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // "30x60x2" fails on its column part and "8192x8192" fails on the cell total; the rest fail on a
  // count, a number or a missing file.
  const Case cases[] = {
      {{}, "raster takes one argument"},
      {{(dir / "none.png").string()}, "cannot read"},
      {{image, "--span", "0.5,0.5,0.5"}, "--span takes four numbers"},
      {{image, "--span", "0.5,0.5,0.5,0.5,1"}, "--span takes four numbers"},
      {{image, "--span", "a,0.5,0.5,0.5"}, "--span takes four numbers"},
      {{image, "--size", "30"}, "--size takes HxW"},
      {{image, "--size", "0x60"}, "--size takes HxW"},
      {{image, "--size", "30x60x2"}, "--size takes HxW"},
      {{image, "--size", "8192x8192"}, "--size takes HxW"},
  };
  for (const Case& c : cases) {
    const CommandRun bad = run(raster_command, c.args);
    EXPECT_EQ(bad.code, 1) << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  // A plain TEST has no TearDown, so the folder is removed here.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vesko::tools

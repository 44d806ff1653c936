/*
 * Implements the planet and raster commands. planet_command checks its options, loads the config
 * folder, finds the system and the planet by slug, and reads the raster size from galaxy.json. It
 * then decodes the planet's map image if one is configured and builds the surface model.
 * write_outputs writes the requested raw files and the PNG, and the model is printed as JSON.
 * raster_command turns one PNG into a terrain raster for a given continent span and size, and
 * prints its window, its terrain counts and its border-hint total.
 */
#include "surface_commands.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>

#include "command_support.hpp"
#include "map_image.hpp"
#include "planet_picture.hpp"
#include "png_io.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/palette.hpp"
#include "vesko/surface/planet.hpp"
#include "vesko/world.hpp"

namespace vesko::tools {

namespace {

// Only a text that from_chars consumes completely is accepted, so "0.5x" and "" fail; the
// finiteness test also refuses inf and nan.
std::optional<double> parse_number(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The same full-consumption rule applies to a positive int. "2x" fails on the leftover character,
// "0" and negative numbers fail on v < 1, and a value too large for int fails with a range error.
std::optional<int> parse_count(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1) return std::nullopt;
  return v;
}

// "HxW", each at least 1, at most 32768 cells on a side and kMaxRasterCells in all.
bool parse_size(const std::string& text, int& h, int& w) {
  const auto x = text.find('x');
  // Only the first x splits the text. "30x60x2" therefore leaves "60x2" for the columns, and
  // parse_count refuses that.
  if (x == std::string::npos) return false;
  auto rows = parse_count(std::string_view(text).substr(0, x));
  auto cols = parse_count(std::string_view(text).substr(x + 1));
  if (!rows || !cols || *rows > 32768 || *cols > 32768) return false;
  // The product is taken in double, so 32768 by 32768 cannot overflow int. The tests expect
  // 8192x8192 to fail on this cell limit, since both sides are within 32768.
  if (static_cast<double>(*rows) * *cols > surface::kMaxRasterCells) return false;
  h = *rows;
  w = *cols;
  return true;
}

// "LAT,LON,CLAT,CLON" as a continent_span object.
bool parse_span(const std::string& text, Json& span) {
  static const char* const kKeys[] = {"lat", "lon", "center_lat", "center_lon"};
  span = Json::object();
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',', start);
    // The first three pieces must end at a comma and the last must not. With "0.5,0.5,0.5", the
    // search at i == 2 finds no comma. With a fifth number, i == 3 still finds one. Both return
    // false.
    if ((comma == std::string::npos) != (i == 3)) return false;
    auto v = parse_number(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos
                                                                                           : comma - start));
    if (!v) return false;
    span[kKeys[i]] = *v;
    // After the last piece, comma is npos and npos + 1 wraps to 0, but the loop ends there and
    // start is not read again.
    start = comma + 1;
  }
  return true;
}

// The galaxy's raster rows or columns; 0 when the value is not a whole
// number from 1 to 32768, which the pages refuse as well.
int raster_size(const Json& galaxy, const char* key) {
  const Json* v = member(galaxy, key);
  if (!v || !v->is_number()) return 0;
  const double n = v->get<double>();
  // A string, a missing key, 0 and 45.5 all come back as 0, which planet_command refuses as an
  // invalid galaxy setting.
  return n >= 1 && n <= 32768 && n == std::floor(n) ? static_cast<int>(n) : 0;
}

std::string write_outputs(const surface::PlanetModel& model, const ParsedArgs& parsed, const Json& galaxy,
                          const Json& config) {
  // An option that was not given reads as an empty path, and an empty path skips that output.
  auto value = [&parsed](const char* key) {
    auto it = parsed.values.find(key);
    return it == parsed.values.end() ? std::string() : it->second;
  };
  // Outputs are written in a fixed order and the first error stops the rest, so files after a
  // failing one are not written.
  if (auto path = value("--raster-out"); !path.empty())
    if (auto err = write_bytes(path, model.raster.terrain.data(), model.raster.terrain.size()); !err.empty())
      return err;
  if (auto path = value("--regions-out"); !path.empty())
    if (auto err = write_int16_le(path, model.regionId); !err.empty()) return err;
  if (auto path = value("--sectors-out"); !path.empty())
    if (auto err = write_int16_le(path, model.sectorIndex); !err.empty()) return err;
  if (auto path = value("--png"); !path.empty()) {
    PictureOptions options;
    options.sectors = parsed.flags.count("--sectors") > 0;
    options.crop = parsed.flags.count("--crop") > 0;
    // planet_command has already checked that --scale is a whole number from 1 to 16, so the
    // optional holds a value here.
    if (auto scale = value("--scale"); !scale.empty()) options.scale = *parse_count(scale);
    const RgbPicture picture = planet_picture(model, surface::terrain_palette(galaxy, config), options);
    if (auto err = png::write_png_rgb(path, picture.width, picture.height, picture.rgb); !err.empty()) return err;
  }
  return "";
}

}  // namespace

int planet_command(const std::vector<std::string>& args) {
  const ParsedArgs parsed =
      parse_args(args, {"--raster-out", "--regions-out", "--sectors-out", "--png", "--scale"}, {"--sectors", "--crop"});
  // Parse errors such as an unknown option, or --png given without a value, are reported before
  // the positional count is checked.
  if (!parsed.error.empty()) return fail(parsed.error);
  if (parsed.positional.size() != 3)
    return fail("planet takes three arguments: the config folder, a system slug and a planet slug");
  // The scale is checked before anything else, so a bad value is refused before any config is
  // loaded or any model is built.
  if (auto it = parsed.values.find("--scale"); it != parsed.values.end()) {
    auto scale = parse_count(it->second);
    if (!scale || *scale > 16) return fail("--scale takes a whole number from 1 to 16");
  }
  const std::string& root = parsed.positional[0];
  const std::string& system_slug = parsed.positional[1];
  const std::string& planet_slug = parsed.positional[2];
  LoadedTree tree;
  // The loader prints its own message, such as a missing config folder, so the command only
  // returns 1 here.
  if (!load_config_folder(root, tree)) return 1;
  const WorldModel world = build_world(tree.files);
  const SystemRecord* system = nullptr;
  // The loop does not stop at the first match, so if two systems share a slug the last one wins;
  // the planet loop below behaves the same way.
  for (const auto& s : world.systems)
    if (s.slug == system_slug) system = &s;
  if (!system) return fail("no system named " + system_slug + " in " + root);
  std::optional<PlanetRecord> planet;
  for (auto& p : load_planets(*system, tree.files))
    if (p.slug == planet_slug) planet = std::move(p);
  if (!planet) return fail("no planet named " + planet_slug + " in system " + system_slug);

  surface::PlanetInputs in;
  in.config = planet->config;
  in.slug = planet->slug;
  in.h = raster_size(world.config, "raster_height");
  in.w = raster_size(world.config, "raster_width");
  // Both sides must be valid and their product must stay within kMaxRasterCells. The product is
  // taken in double so that it cannot overflow.
  if (in.h == 0 || in.w == 0 || static_cast<double>(in.h) * in.w > surface::kMaxRasterCells)
    return fail("raster_height and raster_width in galaxy.json must be whole numbers from 1 to 32768, "
                "at most " + std::to_string(static_cast<long long>(surface::kMaxRasterCells)) + " cells in all");
  MapImage image;
  // An image that cannot be read does not stop the command. Its error travels in imageError, and
  // the tests then see a warning and generated terrain instead.
  if (surface::has_map_image(in.config)) {
    image = read_map_image(root, *planet);
    if (image.picture) {
      // RgbaImage points into the pixels held by image, so image must stay alive until
      // build_planet_model below has run.
      in.image = surface::RgbaImage{image.picture->width, image.picture->height, image.picture->rgba.data()};
    } else {
      in.imageError = image.error;
    }
  }
  const surface::PlanetModel model = surface::build_planet_model(in);
  // The viewer's own words, so a game master recognises them.
  if (model.warning) std::cerr << *model.warning << "\n";
  // The warning is printed before the outputs are written, so it still appears if writing a file
  // fails.
  if (auto err = write_outputs(model, parsed, world.config, planet->config); !err.empty()) return fail(err);
  // The replace error handler makes dump substitute replacement characters for invalid UTF-8
  // instead of throwing.
  std::cout << surface::to_json(model).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

int raster_command(const std::vector<std::string>& args) {
  const ParsedArgs parsed = parse_args(args, {"--span", "--size", "--raster-out"}, {});
  if (!parsed.error.empty()) return fail(parsed.error);
  if (parsed.positional.size() != 1) return fail("raster takes one argument, the map image");
  Json span = Json::object();
  // Without --size the raster is 360 rows by 720 columns; without --span the span is an empty
  // object.
  int h = 360, w = 720;
  if (auto it = parsed.values.find("--span"); it != parsed.values.end() && !parse_span(it->second, span))
    return fail("--span takes four numbers LAT,LON,CENTER_LAT,CENTER_LON, for example 0.375,0.225,0.5,0.5");
  if (auto it = parsed.values.find("--size"); it != parsed.values.end() && !parse_size(it->second, h, w))
    return fail("--size takes HxW, rows by columns, for example 360x720, at most " +
                std::to_string(static_cast<long long>(surface::kMaxRasterCells)) + " cells in all");
  png::Picture picture;
  if (auto err = png::read_png_rgba(parsed.positional[0], picture); !err.empty()) return fail(err);
  const surface::TerrainRaster raster =
      surface::raster_from_image({picture.width, picture.height, picture.rgba.data()}, span, h, w);
  if (auto it = parsed.values.find("--raster-out"); it != parsed.values.end())
    if (auto err = write_bytes(it->second, raster.terrain.data(), raster.terrain.size()); !err.empty())
      return fail(err);
  // The window comes from the same span and size as the raster. For a 30 by 60 raster with 0.5 in
  // every span field, the tests expect rows 7 to 22.
  const surface::Window window = surface::continent_window(span, h, w);
  long long hints = 0;
  // Adds up the per-cell hint bytes; a long long holds the total for any raster size the size
  // check lets through.
  for (std::uint8_t b : raster.borderHint) hints += b;
  Json out = Json::object();
  out["h"] = h;
  out["w"] = w;
  out["window"] = {{"i0", window.i0}, {"i1", window.i1}, {"j0", window.j0}, {"j1", window.j1}};
  out["terrainCounts"] = surface::terrain_counts_json(raster);
  out["borderHintCells"] = hints;
  std::cout << out.dump(2) << "\n";
  return 0;
}

}  // namespace vesko::tools

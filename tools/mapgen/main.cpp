// vesko-mapgen: paints a planet's map picture from its planet.json, or checks
// a map picture against the planet's anchors the way the planet view reads it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "check.hpp"
#include "paint_map.hpp"
#include "png_io.hpp"
#include "vesko/json.hpp"
#include "vesko/merge.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/planet.hpp"
#include "vesko/surface/regions.hpp"
#include "vesko/surface/resample.hpp"

using namespace vesko;
using namespace vesko::mapgen;
using namespace vesko::png;
namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vesko-mapgen PLANET_JSON OUT_PNG [--preview FILE] [--preview-width N]\n"
               "       vesko-mapgen --check PLANET_JSON MAP_PNG [--raster-view FILE]\n");
  return 2;
}

Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file yields a discarded Json, which callers reject through is_object().
  if (!in) return Json(Json::value_t::discarded);
  std::ostringstream s;
  s << in.rdbuf();
  return parse_json(s.str());
}

// A planet file sits at {root}/systems/{system}/planets/{slug}/planet.json.
struct PlanetFiles {
  Json planet, galaxy, effective;
  std::string slug;
};

bool load_planet(const fs::path& planet_path, PlanetFiles& out) {
  out.planet = read_json(planet_path);
  if (!out.planet.is_object()) {
    std::fprintf(stderr, "cannot read %s as a JSON object\n", planet_path.c_str());
    return false;
  }
  const fs::path folder = fs::absolute(planet_path).parent_path();
  out.slug = folder.filename().string();
  // Four parent steps climb from planets/{slug} past planets, {system} and systems to the root.
  const fs::path root = folder.parent_path().parent_path().parent_path().parent_path();
  const Json galaxy_file = read_json(root / "galaxy.json");
  // A missing or malformed galaxy.json passes nullptr in its place.
  out.galaxy = effective_galaxy(galaxy_file.is_object() ? &galaxy_file : nullptr);
  // The preset comes from biomes/ under the root, named after the planet's biome; a bad preset
  // also passes nullptr.
  const Json preset = read_json(root / "biomes" / (planet_biome_name(&out.planet) + ".json"));
  out.effective = effective_planet(&out.planet, preset.is_object() ? &preset : nullptr);
  return true;
}

int raster_size(const Json& galaxy, const char* key, int fallback) {
  return static_cast<int>(number_or(member(galaxy, key), fallback));
}

std::vector<std::uint8_t> rgb_to_rgba(const std::vector<std::uint8_t>& rgb) {
  // Alpha is 255 throughout, because the buffer is filled with 255 and only the colour bytes are
  // copied in.
  std::vector<std::uint8_t> rgba(rgb.size() / 3 * 4, 255);
  for (std::size_t k = 0; k < rgb.size() / 3; ++k) std::memcpy(&rgba[k * 4], &rgb[k * 3], 3);
  return rgba;
}

std::string write_preview(const std::string& path, const MapPicture& pic, int width) {
  const std::vector<std::uint8_t> rgba = rgb_to_rgba(pic.rgb);
  // Keeps the aspect ratio, and the multiplication in long long avoids int overflow. For example,
  // 4000 by 2000 at width 500 gives height 250.
  const int height = static_cast<int>(static_cast<long long>(pic.height) * width / pic.width);
  const auto small = surface::resample_rgba({pic.width, pic.height, rgba.data()}, width, height);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t k = 0; k < rgb.size() / 3; ++k) std::memcpy(&rgb[k * 3], &small[k * 4], 3);
  return write_png_rgb(path, width, height, rgb);
}

int paint(int argc, char** argv) {
  std::string preview;
  int preview_width = 500;
  // Options start after PLANET_JSON and OUT_PNG. Any unknown option, or a flag with no value,
  // prints usage.
  for (int k = 3; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--preview") && k + 1 < argc)
      preview = argv[++k];
    else if (!std::strcmp(argv[k], "--preview-width") && k + 1 < argc)
      preview_width = std::atoi(argv[++k]);
    else
      return usage();
  }
  PlanetFiles files;
  if (!load_planet(argv[1], files)) return 1;
  MapSize size;
  // Only the raster width comes from the galaxy settings; the other MapSize fields keep their
  // defaults.
  size.raster_w = raster_size(files.galaxy, "raster_width", size.raster_w);
  const MapPicture pic = paint_map(files.planet, files.slug, size);
  // Notes are printed before the write, so they still appear if writing fails.
  for (const std::string& note : pic.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
  if (std::string err = write_png_rgb(argv[2], pic.width, pic.height, pic.rgb); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  // A preview width that atoi cannot read comes out as 0, which skips the preview.
  if (!preview.empty() && preview_width > 0) {
    if (std::string err = write_preview(preview, pic, preview_width); !err.empty()) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}

int check(int argc, char** argv) {
  // --check needs both PLANET_JSON and MAP_PNG after it.
  if (argc < 4) return usage();
  std::string view;
  for (int k = 4; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--raster-view") && k + 1 < argc)
      view = argv[++k];
    else
      return usage();
  }
  PlanetFiles files;
  if (!load_planet(argv[2], files)) return 1;
  Picture pic;
  if (std::string err = read_png_rgba(argv[3], pic); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  // Falls back to a 360 by 720 raster when the galaxy settings omit these sizes.
  const int h = raster_size(files.galaxy, "raster_height", 360), w = raster_size(files.galaxy, "raster_width", 720);
  // The static empty object outlives the call, so the continent_span fallback stays valid.
  static const Json no_span = Json::object();
  const surface::TerrainRaster raster = surface::raster_from_image(
      {pic.width, pic.height, pic.rgba.data()}, value_or(member(files.effective, "continent_span"), no_span), h, w);
  const std::uint32_t seed = surface::planet_seed(files.effective, files.slug);
  const MapCheck result = check_map(raster, files.effective, seed);
  std::printf("%s: %d x %d picture, raster %d x %d\n%s", argv[3], pic.width, pic.height, h, w,
              describe(result).c_str());
  if (!view.empty()) {
    const auto layer = surface::build_regions(raster, files.effective, seed);
    int vw = 0, vh = 0;
    const auto rgb = raster_view(raster, layer.regionId, files.effective, 4, vw, vh);
    // A failed view write is only printed, so the exit status still reflects the check alone.
    if (std::string err = write_png_rgb(view, vw, vh, rgb); !err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
  }
  // Exits 0 only when the check found no failures.
  return result.failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --check is tested before the argument count. Any other leading dash, or fewer than two paths,
  // prints usage.
  if (argc >= 2 && !std::strcmp(argv[1], "--check")) return check(argc, argv);
  if (argc < 3 || argv[1][0] == '-') return usage();
  return paint(argc, argv);
}

// Prints how long generate_terrain takes for every factory biome at the two
// common raster sizes. Run it from a release-like build; it checks nothing.
// Thread CPU time, best of several runs, so a busy machine skews it less.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vesko/merge.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/terrain.hpp"

namespace {

vesko::Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return vesko::parse_json(text.str());
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  const std::filesystem::path biomes = std::filesystem::path(VESKO_CONFIG_DIR) / "biomes";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(biomes))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  const int sizes[][2] = {{360, 720}, {720, 1440}};
  const int runs = 10;
  std::printf("%-12s %14s %14s   (CPU ms, best of %d)\n", "biome", "360x720", "720x1440", runs);
  for (const auto& file : files) {
    const vesko::Json preset = read_json(file);
    const vesko::Json planet = vesko::effective_planet(nullptr, &preset);
    std::printf("%-12s", file.stem().string().c_str());
    for (const auto& size : sizes) {
      double best = 1e300;
      for (int run = 0; run < runs; ++run) {
        const double start = cpu_ms();
        const auto raster = vesko::surface::generate_terrain(planet, 12345u, size[0], size[1]);
        const double took = cpu_ms() - start;
        if (raster.terrain.empty()) return 1;
        best = std::min(best, took);
      }
      std::printf(" %14.2f", best);
    }
    std::printf("\n");
  }

  // A picture the size of the factory map, painted in blocks of the colour
  // key, read into the default window and onto the whole sphere.
  const std::uint8_t key[][3] = {{40, 80, 220},  {150, 150, 110}, {40, 150, 60},
                                 {170, 100, 50}, {200, 200, 200}, {60, 200, 210},
                                 {160, 20, 30},  {240, 220, 60},  {180, 40, 180}};
  std::vector<std::uint8_t> picture(2000 * 1664 * 4, 255);
  for (int y = 0; y < 1664; ++y)
    for (int x = 0; x < 2000; ++x) {
      vesko::Rng block(static_cast<std::uint32_t>((x / 37) * 7919 + (y / 29) * 104729));
      const auto* colour = key[static_cast<int>(block.next() * 9)];
      for (int c = 0; c < 3; ++c) picture[(static_cast<std::size_t>(y) * 2000 + x) * 4 + c] = colour[c];
    }
  const vesko::surface::RgbaImage image{2000, 1664, picture.data()};
  for (const char* span : {"{}", R"({"lat": 1.2, "lon": 1.2})"}) {
    std::printf("image 2000x1664 span %-24s", span);
    for (const auto& size : sizes) {
      double best = 1e300;
      for (int run = 0; run < runs; ++run) {
        const double start = cpu_ms();
        const auto raster = vesko::surface::raster_from_image(image, vesko::parse_json(span), size[0], size[1]);
        best = std::min(best, cpu_ms() - start);
        if (raster.terrain.empty()) return 1;
      }
      std::printf(" %10.2f", best);
    }
    std::printf("\n");
  }
  return 0;
}

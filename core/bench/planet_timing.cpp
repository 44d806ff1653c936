// Prints how long build_planet_model takes for every factory planet at the
// galaxy's raster size, and how much of that is the terrain generator. CPU
// time is printed beside wall time because a busy machine inflates the
// latter. Run it from a release-like build; it checks nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vesko/merge.hpp"
#include "vesko/surface/planet.hpp"
#include "vesko/surface/terrain.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes and hands the text to parse_json, which returns a discarded value
// instead of throwing on bad input.
vesko::Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return vesko::parse_json(text.str());
}

// Takes the vector by value so sorting leaves the caller's order alone; an empty list gives 0,
// {3,1,2} gives 2 and {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Took {
  double wall, cpu;  // ms
};

// Times one call of f in milliseconds: wall time from steady_clock, and process CPU time from
// std::clock scaled by CLOCKS_PER_SEC.
template <typename F>
Took millis(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  f();
  const double cpu = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu};
}

}  // namespace

int main() {
  const fs::path root{VESKO_CONFIG_DIR};
  const vesko::Json galaxy = vesko::effective_galaxy(nullptr);
  // Raster size comes from the galaxy defaults (no galaxy file is read), falling back to 360x720
  // when a key is absent or not a number.
  const int h = static_cast<int>(vesko::number_or(vesko::member(galaxy, "raster_height"), 360));
  const int w = static_cast<int>(vesko::number_or(vesko::member(galaxy, "raster_width"), 720));

  std::vector<fs::path> files;
  // Collects systems/<system>/planets/<slug>/planet.json, skipping systems without a planets
  // directory and planets without a planet.json.
  for (const auto& system : fs::directory_iterator(root / "systems")) {
    if (!fs::is_directory(system.path() / "planets")) continue;
    for (const auto& planet : fs::directory_iterator(system.path() / "planets"))
      if (fs::exists(planet.path() / "planet.json")) files.push_back(planet.path() / "planet.json");
  }
  // Sorted so the rows print in the same order whatever order the directory listing returns.
  std::sort(files.begin(), files.end());

  const int runs = 5;
  std::printf("%dx%d, median of %d runs, ms\n", h, w, runs);
  std::printf("%-22s %-11s %11s %10s %12s %8s %8s\n", "planet", "biome", "model wall", "model cpu", "terrain cpu",
              "regions", "sectors");
  std::vector<double> walls, models, terrains;
  for (const fs::path& file : files) {
    const vesko::Json planet_file = read_json(file);
    const std::string biome = vesko::planet_biome_name(&planet_file);
    const vesko::Json preset = read_json(root / "biomes" / (biome + ".json"));
    vesko::surface::PlanetInputs in;
    in.config = vesko::effective_planet(&planet_file, &preset);
    in.slug = file.parent_path().filename().string();
    in.h = h;
    in.w = w;
    in.imageError = "not decoded by this program";
    // Same seed formula the header gives for the model, reused below to time the terrain generator
    // on its own.
    const std::uint32_t seed = vesko::surface::planet_seed(in.config, in.slug);

    std::vector<double> wall_ms, model_ms, terrain_ms;
    std::size_t regions = 0, sectors = 0;
    for (int run = 0; run < runs; ++run) {
      // Regions and sectors are counted inside the timed call, so counting is part of the model
      // time; the printed counts are from the last run.
      const Took model = millis([&] {
        const auto m = vesko::surface::build_planet_model(in);
        regions = m.regions.size();
        sectors = 0;
        for (const auto& list : m.sectors) sectors += list.size();
      });
      wall_ms.push_back(model.wall);
      model_ms.push_back(model.cpu);
      terrain_ms.push_back(millis([&] { (void)vesko::surface::generate_terrain(in.config, seed, h, w); }).cpu);
    }
    // Three parent_path steps lead from planet.json up to the system directory, giving names like
    // <system>/<slug>.
    const std::string name =
        file.parent_path().parent_path().parent_path().filename().string() + "/" + in.slug;
    std::printf("%-22s %-11s %11.2f %10.2f %12.2f %8zu %8zu\n", name.c_str(), biome.c_str(), median(wall_ms),
                median(model_ms), median(terrain_ms), regions, sectors);
    walls.push_back(median(wall_ms));
    models.push_back(median(model_ms));
    terrains.push_back(median(terrain_ms));
  }
  // "slowest" is the largest per-planet median of model CPU time.
  std::printf("median over %zu planets: model %.2f ms wall, %.2f ms cpu (terrain %.2f ms cpu); slowest %.2f ms cpu\n",
              models.size(), median(walls), median(models), median(terrains),
              *std::max_element(models.begin(), models.end()));
  return 0;
}

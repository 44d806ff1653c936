#pragma once
// Everything the planet view shows of one surface, built in one fixed order:
// terrain, regions, cities, sectors, populations, region stats.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/cities.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/regions.hpp"
#include "vesko/surface/sectors.hpp"

namespace vesko::surface {

// The largest raster the tools and the pages build; beyond it a request is
// refused rather than left to exhaust memory.
constexpr double kMaxRasterCells = 4096.0 * 8192.0;

struct PlanetInputs {
  Json config;       // the effective planet
  std::string slug;  // planet slug: the seed when `seed` is null, and the name in the warning
  int h = 360, w = 720;
  // The decoded `map_image`, when the caller could read one; otherwise
  // `imageError` says why not. Both are ignored when `map_image` is empty.
  std::optional<RgbaImage> image;
  std::string imageError;
};

struct PlanetModel {
  std::uint32_t seed = 0;
  TerrainRaster raster;
  std::vector<std::int16_t> regionId;  // h * w, -1 outside regions
  std::vector<Region> regions;
  std::vector<City> cities;
  std::vector<std::int16_t> sectorIndex;  // h * w, -1 outside regions
  std::vector<std::vector<Sector>> sectors;  // by region id
  std::vector<Json> regionStats;
  std::vector<double> regionPopulation;
  double population = 0;
  // Set when a named map image could not be used; the caller logs it.
  std::optional<std::string> warning;
};

// `seed` of the effective planet, or the hash of the slug when it is null.
std::uint32_t planet_seed(const Json& config, std::string_view slug);

// True when the effective planet names a map image.
bool has_map_image(const Json& config);

PlanetModel build_planet_model(const PlanetInputs& inputs);

// The model without its rasters: seed, size, terrain class counts, regions,
// sectors, cities, stats and populations (and the warning when there is one).
Json to_json(const PlanetModel& model);

}  // namespace vesko::surface

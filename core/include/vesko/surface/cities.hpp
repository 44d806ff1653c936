#pragma once
// Cities found as CITY markers in the raster: the configured names claim the
// nearest markers, every other marker becomes a named landmark.
#include <cstdint>
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

struct City {
  std::string name;
  int i = 0, j = 0;  // row and column
  int cell = 0;
  int regionId = -1;
  int blobSize = 0;  // marker cells; 0 for a named city without a marker
  bool landmark = false;
};

struct CityMarker {
  Cell centre;
  int size;
};

// A named city takes a free marker within 22 cells (squared distance 484).
constexpr long long kSnapReach2 = 22 * 22;

// CITY components of 3 to 600 cells, in the order of their first cell.
std::vector<CityMarker> city_markers(const TerrainRaster& raster);

// Named cities in `cities` order, then the landmarks in marker order.
// `regionId` may be empty (every city then has region -1).
std::vector<City> build_cities(const TerrainRaster& raster, const Json& planet,
                               const std::vector<std::int16_t>& regionId, std::uint32_t planet_seed);

}  // namespace vesko::surface

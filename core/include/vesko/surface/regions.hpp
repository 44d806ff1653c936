#pragma once
// Land split into a handful of named regions, grown by least cost from
// hand-placed anchors or from seeds spread by farthest-point choice.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface {

struct Region {
  int id = 0;
  std::string name;
  std::string lore;
  int cells = 0;
  double lat = 0, lon = 0;  // degrees
  int seedCell = 0;
};

struct RegionLayer {
  std::vector<std::int16_t> regionId;  // h * w, -1 outside every region
  std::vector<Region> regions;
};

// Names of generated regions, used in order and repeating after the last.
const std::array<const char*, 12>& generated_region_names();

// Length of the planet's configured `regions` list (0 when it is not a list);
// part of every sector seed.
std::size_t configured_region_count(const Json& planet);

// The cell a config entry's `anchor` ([x, y] of the map picture) points at,
// through the planet's `continent_span`. A missing coordinate reads as the
// centre of the picture.
Cell anchored_cell(const Json& entry, const Json& planet, int h, int w);

// Unit vectors of the cell centres, one trig table per row and per column.
class CellVectors {
 public:
  CellVectors(int h, int w);
  Vec3 at(int cell) const {
    const int row = cell / w_, col = cell % w_;
    return {cos_lat_[row] * cos_lon_[col], sin_lat_[row], cos_lat_[row] * sin_lon_[col]};
  }

 private:
  int w_;
  std::vector<double> cos_lat_, sin_lat_, cos_lon_, sin_lon_;
};

// Direction of the summed unit vectors of the cells (summed in the given
// order), as latitude and longitude in degrees; (0, 0) for no cells.
LatLon cells_centre(const std::vector<int>& cells, const CellVectors& vectors);

RegionLayer build_regions(const TerrainRaster& raster, const Json& planet, std::uint32_t planet_seed);

}  // namespace vesko::surface

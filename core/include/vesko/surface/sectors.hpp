#pragma once
// One region split into sectors: its cities, points of interest, a threat
// exclusion zone and countryside, grown by least cost inside the region.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/cities.hpp"
#include "vesko/surface/costs.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/regions.hpp"

namespace vesko::surface {

struct Sector {
  int id = 0;
  std::string name;
  std::string lore;
  bool colonized = false;
  std::optional<std::string> threat;  // "Extreme", "Elevated" or none
  double population = 0;
  int cells = 0;
  double lat = 0, lon = 0;  // degrees
  Json stats = Json::object();
};

// Suffixes of countryside and point-of-interest sector names.
const std::array<const char*, 12>& sector_name_suffixes();

// Sectors of `region`, with their populations and stats drawn in order from
// the region's own generator; writes the sector id of each of the region's
// cells into `sectorIndex`. `costs` is the cost map without border costs.
std::vector<Sector> build_sectors(const TerrainRaster& raster, const Json& planet, const Costs& costs,
                                  const std::vector<std::int16_t>& regionId, const Region& region,
                                  const std::vector<City>& cities, std::vector<std::int16_t>& sectorIndex,
                                  std::uint32_t planet_seed);

}  // namespace vesko::surface

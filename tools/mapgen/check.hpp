#pragma once
// Reads a map back the way the planet view does and says whether every
// anchor finds what it needs: land under each region anchor, a marker of its
// own near each named city, points of interest, and the exclusion zone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::mapgen {

struct RegionCheck {
  std::string name;
  surface::Cell anchor;
  std::uint8_t terrain;  // class under the anchor
  int cells;             // cells the region grew to
  int sectors;
};

struct CityCheck {
  std::string name;
  surface::Cell anchor;
  long long snap2 = -1;     // squared distance to the marker it took; -1 for none
  int marker_size = 0;
  bool nearest_is_own = false;  // the marker it took is the one nearest its anchor
  std::string region;       // "" when on no region
};

struct MapCheck {
  std::array<long long, surface::kTerrainClasses> classes{};
  long long border_hint_cells = 0;
  std::vector<RegionCheck> regions;
  std::vector<CityCheck> cities;
  int markers = 0;
  std::vector<std::string> landmarks;
  std::vector<int> poi_sizes, threat_sizes;  // component sizes
  std::string zone_region;  // region holding a "{region} Exclusion Zone" sector
  std::vector<std::string> failures;
};

// `planet` is the effective planet (its regions, cities, costs and sector settings).
MapCheck check_map(const surface::TerrainRaster& raster, const Json& planet, std::uint32_t planet_seed);

std::string describe(const MapCheck& check);

// The continent window of the raster as a picture, `scale` pixels per cell:
// class colours, black region borders, red border-hint corners, white anchors.
std::vector<std::uint8_t> raster_view(const surface::TerrainRaster& raster, const std::vector<std::int16_t>& region_id,
                                      const Json& planet, int scale, int& width, int& height);

}  // namespace vesko::mapgen

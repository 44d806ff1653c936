#pragma once
// The terrain raster and the small operations every surface stage shares:
// cell geometry, neighbours, the continent window, anchors, components.
#include <cstdint>
#include <vector>

#include "vesko/json.hpp"

namespace vesko::surface {

enum Terrain : std::uint8_t {
  OCEAN = 0,
  LAND = 1,
  MOUNTAIN = 2,
  WATER = 3,
  ROAD = 4,
  VEGETATION = 5,
  CITY = 6,
  POI = 7,
  THREAT = 8,
};
constexpr int kTerrainClasses = 9;

// "OCEAN", "LAND", ... ; "" for a value that is no class.
const char* terrain_name(std::uint8_t c);

// Every class but OCEAN and WATER.
constexpr bool is_land(std::uint8_t c) { return c != OCEAN && c != WATER; }
// LAND or VEGETATION.
constexpr bool is_open_ground(std::uint8_t c) { return c == LAND || c == VEGETATION; }

// Row 0 is the southernmost row; columns wrap, column 0 starts at -180 degrees.
struct TerrainRaster {
  int h = 0;
  int w = 0;
  std::vector<std::uint8_t> terrain;     // h * w, index = row * w + column
  std::vector<std::uint8_t> borderHint;  // h * w of 0/1, empty when absent
};

using Mask = std::vector<std::uint8_t>;

// Latitude and longitude of a cell centre in radians, and in degrees.
double cell_lat(int row, int h);
double cell_lon(int col, int w);
double cell_lat_deg(int row, int h);
double cell_lon_deg(int col, int w);

struct Vec3 {
  double x, y, z;
};
// (cos lat cos lon, sin lat, cos lat sin lon)
Vec3 cell_vector(int row, int col, int h, int w);

// The four neighbours in their fixed order: previous row, next row, previous
// column, next column (columns wrap, rows do not). Returns how many.
int neighbours(int cell, int h, int w, int out[4]);

int wrapped_column_distance(int a, int b, int w);

// Squared distance with wrapped columns, used for nearest-seed choices.
inline long long wrapped_distance2(int r1, int c1, int r2, int c2, int w) {
  long long dr = r1 - r2;
  long long dc = wrapped_column_distance(c1, c2, w);
  return dr * dr + dc * dc;
}

struct Window {
  int i0, i1, j0, j1;  // rows [i0, i1), columns [j0, j1)
};

// Where the map image lies on the raster, from `continent_span`.
Window continent_window(const Json& continent_span, int h, int w);

struct Cell {
  int row, col;
};
struct Anchor {
  double x, y;
};

Cell anchor_to_cell(const Json& continent_span, int h, int w, double x, double y);
Anchor cell_to_anchor(const Json& continent_span, int h, int w, int row, int col);

Mask land_mask(const TerrainRaster& raster);

// Components of the set cells: in order of their first cell, each listing its
// cells in breadth-first order over the four neighbours.
std::vector<std::vector<int>> components(const Mask& mask, int h, int w);

// Mean row (rounded half up) and circular mean column of the cells.
Cell component_centre(const std::vector<int>& cells, int h, int w);

// The component with the most cells (the first among equals), as a mask.
Mask largest_component(const Mask& mask, int h, int w);

struct LatLon {
  double lat, lon;  // degrees
};
// Mean latitude and circular mean longitude of the land; (15, 0) without land.
LatLon land_centroid(const TerrainRaster& raster);

// {"OCEAN": n, "LAND": n, ...} in class order, every class present.
Json terrain_counts_json(const TerrainRaster& raster);

}  // namespace vesko::surface

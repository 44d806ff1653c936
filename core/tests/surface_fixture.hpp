#pragma once
// Small hand-drawn rasters for the surface stage tests.
#include <string>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"

namespace vesko::surface::testing {

// One string per row, row 0 (south) first. '.' ocean, '#' land, 'M' mountain,
// '~' water, '=' road, 'v' vegetation, 'C' city, 'P' point of interest,
// 'T' threat.
inline TerrainRaster draw(const std::vector<std::string>& rows) {
  TerrainRaster r;
  r.h = static_cast<int>(rows.size());
  r.w = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const auto& row : rows) {
    for (char ch : row) {
      Terrain t = OCEAN;
      switch (ch) {
        case '#': t = LAND; break;
        case 'M': t = MOUNTAIN; break;
        case '~': t = WATER; break;
        case '=': t = ROAD; break;
        case 'v': t = VEGETATION; break;
        case 'C': t = CITY; break;
        case 'P': t = POI; break;
        case 'T': t = THREAT; break;
        default: break;
      }
      r.terrain.push_back(t);
    }
  }
  return r;
}

// A raster of one class everywhere.
inline TerrainRaster filled(int h, int w, Terrain t) {
  TerrainRaster r;
  r.h = h;
  r.w = w;
  r.terrain.assign(static_cast<std::size_t>(h) * w, t);
  return r;
}

inline Json J(const char* text) { return parse_json(text); }

// Anchors that address cell (row, col) exactly when the picture spans the
// whole sphere (`continent_span` lat and lon of 1 or more).
inline Json anchor_of(int row, int col, int h, int w) {
  return Json::array({(col + 0.5) / w, 1 - (row + 0.5) / h});
}

inline Json whole_sphere() { return J(R"({"lat": 1, "lon": 1, "center_lat": 0.5, "center_lon": 0.5})"); }

}  // namespace vesko::surface::testing

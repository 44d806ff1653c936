#include "planet_picture.hpp"

#include <algorithm>

namespace vesko::tools {

namespace {

using surface::Rgb;

constexpr Rgb kRegionBorder{24, 22, 30};

Rgb darken(Rgb c) {
  auto d = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 3 / 5); };
  return {d(c[0]), d(c[1]), d(c[2])};
}

enum class Edge { None, Sector, Region };

// What separates cell a from cell b: a region border where the region ids
// differ and one of them is a region (this outlines the coasts too), a
// sector border inside one region.
Edge edge_between(const surface::PlanetModel& m, int a, int b, bool sectors) {
  const int ra = m.regionId[static_cast<std::size_t>(a)], rb = m.regionId[static_cast<std::size_t>(b)];
  if (ra != rb) return Edge::Region;
  if (sectors && ra >= 0 && m.sectorIndex[static_cast<std::size_t>(a)] != m.sectorIndex[static_cast<std::size_t>(b)])
    return Edge::Sector;
  return Edge::None;
}

// Rows [row0, row0 + rows) and columns col0, col0 + 1, ... (wrapping) that
// the picture shows.
struct Frame {
  int row0, rows, col0, cols;
};

// The land's rows, and the shortest run of columns round the planet that
// holds every land column (land may straddle the 180th meridian), with a
// margin of sea; the whole raster when there is no land.
Frame land_frame(const surface::TerrainRaster& r, int margin) {
  std::vector<char> land_col(static_cast<std::size_t>(r.w), 0);
  int top = -1, bottom = -1;
  for (int row = 0; row < r.h; ++row)
    for (int col = 0; col < r.w; ++col)
      if (surface::is_land(r.terrain[static_cast<std::size_t>(row * r.w + col)])) {
        land_col[static_cast<std::size_t>(col)] = 1;
        if (bottom < 0) bottom = row;
        top = row;
      }
  if (bottom < 0) return {0, r.h, 0, r.w};
  // The widest run of sea columns, walking twice round so a run over the seam counts whole.
  int best_len = 0, best_end = 0, run = 0;
  for (int k = 0; k < 2 * r.w; ++k) {
    run = land_col[static_cast<std::size_t>(k % r.w)] ? 0 : run + 1;
    if (run > best_len && run <= r.w) best_len = run, best_end = k % r.w;
  }
  const int first_land = (best_end + 1) % r.w;
  const int land_cols = r.w - best_len;
  const int cols = std::min(r.w, land_cols + 2 * margin);
  const int col0 = ((first_land - (cols - land_cols) / 2) % r.w + r.w) % r.w;
  const int row0 = std::max(0, bottom - margin);
  const int row1 = std::min(r.h, top + 1 + margin);
  return {row0, row1 - row0, col0, cols};
}

}  // namespace

RgbPicture planet_picture(const surface::PlanetModel& model, const surface::TerrainPalette& palette,
                          const PictureOptions& options) {
  const int w = model.raster.w, s = std::max(1, options.scale);
  const Frame f = options.crop ? land_frame(model.raster, 6) : Frame{0, model.raster.h, 0, w};
  const int half = std::max(1, s / 4);  // region line width on each side of an edge
  RgbPicture out{f.cols * s, f.rows * s, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const int row = f.row0 + f.rows - 1 - y / s;  // row 0 is south, the picture starts at the top
    for (int x = 0; x < out.width; ++x) {
      const int col = (f.col0 + x / s) % w;
      const int cell = row * w + col;
      const std::uint8_t t = model.raster.terrain[static_cast<std::size_t>(cell)];
      Rgb c = t < surface::kTerrainClasses ? palette[t] : Rgb{0, 0, 0};
      // Region borders are drawn on both sides of a cell edge, sector borders
      // on the east and south side only, so regions read as the stronger line.
      const int dx = x % s, dy = y % s;
      const int east = (col + 1) % w, west = (col + w - 1) % w;
      Edge edge = Edge::None;
      auto see = [&](int other, bool near_edge, bool draws_sector) {
        if (!near_edge) return;
        const Edge e = edge_between(model, cell, other, options.sectors);
        if (e == Edge::Region || (e == Edge::Sector && draws_sector)) edge = std::max(edge, e);
      };
      see(row * w + east, dx >= s - half, dx == s - 1);
      see(row * w + west, dx < half, false);
      if (row > 0) see((row - 1) * w + col, dy >= s - half, dy == s - 1);
      if (row + 1 < model.raster.h) see((row + 1) * w + col, dy < half, false);
      if (edge == Edge::Region) c = kRegionBorder;
      if (edge == Edge::Sector) c = darken(c);
      std::copy(c.begin(), c.end(), out.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * out.width + x) * 3);
    }
  }
  return out;
}

}  // namespace vesko::tools

/*
 * Geometry of the equirectangular cell grid: row 0 is the southernmost band, and columns wrap
 * around in longitude while rows do not. It converts cells to latitude, longitude and unit
 * vectors, walks 4-neighbours, and maps between cells and normalised continent anchors through the
 * continent span. It also finds connected components and their centres and summarises land
 * position and terrain counts. Component centres and the land centroid average longitude on the
 * circle, so shapes crossing the seam stay together.
 */
#include "vesko/surface/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vesko/math.hpp"

namespace vesko::surface {

double cell_lat(int row, int h) { return ((row + 0.5) / h - 0.5) * vmath::pi; }
double cell_lon(int col, int w) { return ((col + 0.5) / w - 0.5) * 2 * vmath::pi; }
// With h = 180, row 0 centres at -89.5 degrees and row 179 at 89.5; longitude likewise runs from
// just above -180 to just below 180.
double cell_lat_deg(int row, int h) { return -90 + (row + 0.5) * 180 / h; }
double cell_lon_deg(int col, int w) { return -180 + (col + 0.5) * 360 / w; }

Vec3 cell_vector(int row, int col, int h, int w) {
  double phi = cell_lat(row, h), lambda = cell_lon(col, w);
  double c = vmath::cos(phi);
  // y is the vertical axis (sine of latitude); x and z span the equatorial plane.
  return {c * vmath::cos(lambda), vmath::sin(phi), c * vmath::sin(lambda)};
}

int neighbours(int cell, int h, int w, int out[4]) {
  int row = cell / w, col = cell % w, n = 0;
  if (row > 0) out[n++] = cell - w;
  if (row < h - 1) out[n++] = cell + w;
  // Left and right wrap across the seam, so a cell has up to 4 neighbours, and the top and bottom
  // rows lack one vertical neighbour.
  out[n++] = row * w + (col == 0 ? w - 1 : col - 1);
  out[n++] = row * w + (col == w - 1 ? 0 : col + 1);
  return n;
}

int wrapped_column_distance(int a, int b, int w) {
  int d = std::abs(a - b);
  // With w = 10, columns 1 and 9 are 2 apart, not 8.
  return std::min(d, w - d);
}

namespace {

struct Span {
  double lat, lon, center_lat, center_lon;
};

Span read_span(const Json& span) {
  return {number_or(member(span, "lat"), 0.375), number_or(member(span, "lon"), 0.225),
          number_or(member(span, "center_lat"), 0.5), number_or(member(span, "center_lon"), 0.5)};
}

void axis_range(double s, double c, int n, int& lo, int& hi) {
  // A span of 1 or more covers the whole axis.
  if (s >= 1) {
    lo = 0;
    hi = n;
    return;
  }
  // Clamp both ends into [0, n] before converting: a centre far outside the
  // raster must give an empty range, not an out-of-range integer.
  const double top = static_cast<double>(n);
  auto edge = [top](double v) { return !(v > 0) ? 0 : v > top ? top : v; };  // NaN -> 0
  // The default span of 0.375 around 0.5 on 100 rows gives lo = floor(31.25) = 31 and hi =
  // floor(68.75) = 68.
  lo = static_cast<int>(edge(std::floor((c - s / 2) * n)));
  // hi is never below lo, so an inverted range comes out empty.
  hi = std::max(lo, static_cast<int>(edge(std::floor((c + s / 2) * n))));
}

}  // namespace

Window continent_window(const Json& continent_span, int h, int w) {
  Span s = read_span(continent_span);
  Window win{};
  axis_range(s.lat, s.center_lat, h, win.i0, win.i1);
  axis_range(s.lon, s.center_lon, w, win.j0, win.j1);
  return win;
}

namespace {
struct AnchorFrame {
  double rows_spanned, cols_spanned, row_offset, col_offset;
};

AnchorFrame anchor_frame(const Json& continent_span, int h, int w) {
  Span s = read_span(continent_span);
  AnchorFrame f{};
  f.rows_spanned = s.lat >= 1 ? h : s.lat * h;
  f.cols_spanned = s.lon >= 1 ? w : s.lon * w;
  f.row_offset = s.lat >= 1 ? 0 : (s.center_lat - s.lat / 2) * h;
  f.col_offset = s.lon >= 1 ? 0 : (s.center_lon - s.lon / 2) * w;
  return f;
}

int clamp_index(double v, int n) {
  double f = std::floor(v);
  if (!(f >= 0)) return 0;  // also NaN
  if (f > n - 1) return n - 1;
  return static_cast<int>(f);
}
}  // namespace

Cell anchor_to_cell(const Json& continent_span, int h, int w, double x, double y) {
  AnchorFrame f = anchor_frame(continent_span, h, w);
  // Anchor y = 0 lands on the window's north edge and y = 1 on its south edge: with the default
  // span, h = 100 and y = 0.5 give 31.25 + 0.5 * 37.5 = 50, which is row 50.
  return {clamp_index(f.row_offset + (1 - y) * f.rows_spanned, h),
          clamp_index(f.col_offset + x * f.cols_spanned, w)};
}

Anchor cell_to_anchor(const Json& continent_span, int h, int w, int row, int col) {
  AnchorFrame f = anchor_frame(continent_span, h, w);
  // Inverse of anchor_to_cell, taken at the cell centre and clamped to [0, 1], so cells outside
  // the window map to the nearest window edge.
  double x = std::clamp((col + 0.5 - f.col_offset) / f.cols_spanned, 0.0, 1.0);
  double y = std::clamp(1 - (row + 0.5 - f.row_offset) / f.rows_spanned, 0.0, 1.0);
  return {x, y};
}

Mask land_mask(const TerrainRaster& raster) {
  Mask mask(raster.terrain.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = is_land(raster.terrain[i]) ? 1 : 0;
  return mask;
}

std::vector<std::vector<int>> components(const Mask& mask, int h, int w) {
  std::vector<std::vector<int>> out;
  std::vector<std::uint8_t> seen(mask.size(), 0);
  int nb[4];
  for (int start = 0; start < h * w; ++start) {
    // Each unseen set cell starts a breadth-first flood over 4-neighbours, so components come out
    // ordered by their lowest cell index.
    if (!mask[start] || seen[start]) continue;
    std::vector<int> cells{start};
    seen[start] = 1;
    for (std::size_t head = 0; head < cells.size(); ++head) {
      int n = neighbours(cells[head], h, w, nb);
      for (int k = 0; k < n; ++k) {
        int c = nb[k];
        if (mask[c] && !seen[c]) {
          seen[c] = 1;
          cells.push_back(c);
        }
      }
    }
    out.push_back(std::move(cells));
  }
  return out;
}

Cell component_centre(const std::vector<int>& cells, int h, int w) {
  double row_sum = 0, s = 0, c = 0;
  for (int cell : cells) {
    int row = cell / w, col = cell % w;
    row_sum += row;
    double alpha = (col + 0.5) / w * 2 * vmath::pi;
    s += vmath::sin(alpha);
    c += vmath::cos(alpha);
  }
  double n = cells.empty() ? 1 : static_cast<double>(cells.size());
  // Rows are averaged and rounded half up; columns use the circular mean, so a blob in columns 0
  // and w - 1 centres near the seam instead of mid-map.
  int row = std::min(h - 1, static_cast<int>(std::floor(row_sum / n + 0.5)));
  double beta = vmath::atan2(s, c);
  if (beta < 0) beta += 2 * vmath::pi;
  double col = std::floor(beta / (2 * vmath::pi) * w - 0.5 + 0.5);
  return {std::max(0, row), static_cast<int>(std::clamp(col, 0.0, w - 1.0))};
}

Mask largest_component(const Mask& mask, int h, int w) {
  Mask out(mask.size(), 0);
  const std::vector<int>* best = nullptr;
  auto comps = components(mask, h, w);
  // Strict greater-than keeps the first-found component on a size tie.
  for (const auto& comp : comps)
    if (!best || comp.size() > best->size()) best = &comp;
  if (best)
    for (int cell : *best) out[cell] = 1;
  return out;
}

LatLon land_centroid(const TerrainRaster& raster) {
  std::vector<double> col_sin(raster.w), col_cos(raster.w);
  for (int j = 0; j < raster.w; ++j) {
    col_sin[j] = vmath::sin(cell_lon(j, raster.w));
    col_cos[j] = vmath::cos(cell_lon(j, raster.w));
  }
  double lat_sum = 0, s = 0, c = 0;
  long long n = 0;
  for (int i = 0; i < raster.h; ++i) {
    for (int j = 0; j < raster.w; ++j) {
      if (!is_land(raster.terrain[static_cast<std::size_t>(i) * raster.w + j])) continue;
      lat_sum += cell_lat_deg(i, raster.h);
      s += col_sin[j];
      c += col_cos[j];
      ++n;
    }
  }
  // With no land the result is a fixed 15 degrees latitude, 0 longitude.
  if (n == 0) return {15, 0};
  return {lat_sum / static_cast<double>(n), vmath::atan2(s, c) * 180 / vmath::pi};
}

const char* terrain_name(std::uint8_t c) {
  static constexpr const char* kNames[kTerrainClasses] = {"OCEAN", "LAND",       "MOUNTAIN", "WATER", "ROAD",
                                                          "VEGETATION", "CITY", "POI",      "THREAT"};
  // Out-of-range class values get an empty name, and terrain_counts_json skips them when counting.
  return c < kTerrainClasses ? kNames[c] : "";
}

Json terrain_counts_json(const TerrainRaster& raster) {
  std::vector<long long> counts(kTerrainClasses, 0);
  for (std::uint8_t c : raster.terrain)
    if (c < kTerrainClasses) ++counts[c];
  Json out = Json::object();
  for (int c = 0; c < kTerrainClasses; ++c) out[terrain_name(static_cast<std::uint8_t>(c))] = counts[c];
  return out;
}

}  // namespace vesko::surface

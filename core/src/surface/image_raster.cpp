/*
 * Builds a terrain raster from a painted map image. The image is resampled to s by s samples per
 * cell over the continent window, and each sample is classified. Each cell takes the class voted
 * from its samples, plus a border-hint flag when more than 3% of them are border pixels. Cells
 * outside the window stay OCEAN with no hint.
 */
#include "vesko/surface/image_raster.hpp"

#include <algorithm>
#include <array>

#include "vesko/surface/classify.hpp"

namespace vesko::surface {

int supersampling(int rows, int cols) {
  const int longest = std::max(rows, cols);
  if (longest <= 0) return 1;
  // Aims at about 3200 samples along the longer side, between 1 and 10 per cell: 400 cells give 8,
  // 200 give 10 after capping, and 5000 give 1.
  return std::max(1, std::min(10, 3200 / longest));
}

TerrainRaster raster_from_image(const RgbaImage& image, const Json& continent_span, int h, int w) {
  TerrainRaster out;
  out.h = std::max(h, 0);
  out.w = std::max(w, 0);
  const std::size_t cells = static_cast<std::size_t>(out.h) * out.w;
  out.terrain.assign(cells, OCEAN);
  out.borderHint.assign(cells, 0);

  const Window win = continent_window(continent_span, out.h, out.w);
  const int rows = win.i1 - win.i0, cols = win.j1 - win.j0;
  if (rows <= 0 || cols <= 0 || image.width <= 0 || image.height <= 0 || !image.rgba) return out;

  const int s = supersampling(rows, cols);
  const int px_width = cols * s;
  RowResampler resampler(image, px_width, rows * s);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(px_width) * 4);
  std::vector<std::array<int, kTerrainClasses>> counts(static_cast<std::size_t>(cols));
  std::vector<int> hints(static_cast<std::size_t>(cols));
  const int block = s * s;
  // The sentinel has bits above the 24 a packed RGB uses, so the first pixel is always classified.
  std::uint32_t last_rgb = 0xFFFFFFFFu;  // no colour yet
  Terrain last_class = LAND;
  int last_hint = 0;

  // The picture's top is north: block row b from the top fills window row
  // rows - 1 - b, counted from the south.
  for (int b = 0; b < rows; ++b) {
    for (auto& c : counts) c.fill(0);
    std::fill(hints.begin(), hints.end(), 0);
    for (int sy = 0; sy < s; ++sy) {
      resampler.row(b * s + sy, line.data());
      for (int x = 0; x < px_width; ++x) {
        const std::uint8_t* p = &line[static_cast<std::size_t>(x) * 4];
        // Painted maps are mostly runs of one colour: classify each run once.
        const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (rgb != last_rgb) {
          last_rgb = rgb;
          last_class = classify_pixel(p[0], p[1], p[2]);
          last_hint = border_hint_pixel(p[0], p[1], p[2]) ? 1 : 0;
        }
        // Sample column x belongs to window cell k = x / s; with s = 8, samples 0 to 7 feed cell
        // 0.
        const int k = x / s;
        ++counts[k][last_class];
        hints[k] += last_hint;
      }
    }
    const int row = win.i0 + rows - 1 - b;
    for (int k = 0; k < cols; ++k) {
      const std::size_t cell = static_cast<std::size_t>(row) * out.w + win.j0 + k;
      out.terrain[cell] = vote_class(counts[k], block);
      out.borderHint[cell] = static_cast<double>(hints[k]) / block > 0.03 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace vesko::surface

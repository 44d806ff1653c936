#pragma once
// Reads a map painted in the colour key into a terrain raster, placing the
// picture on the sphere through `continent_span`.
#include "vesko/json.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/resample.hpp"

namespace vesko::surface {

// Cells outside the continent window stay OCEAN. The result carries a
// border hint per cell (red lines painted on the map).
TerrainRaster raster_from_image(const RgbaImage& image, const Json& continent_span, int h, int w);

// Pixels per cell side when a window of `rows` x `cols` cells is read: the
// resampled picture stays within 3200 pixels and 10 x 10 pixels per cell.
int supersampling(int rows, int cols);

}  // namespace vesko::surface

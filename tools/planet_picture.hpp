#pragma once
// A printable picture of a planet model: the surface in its palette, north
// up, with region borders and optionally sector borders.
#include <cstdint>
#include <vector>

#include "vesko/surface/palette.hpp"
#include "vesko/surface/planet.hpp"

namespace vesko::tools {

struct PictureOptions {
  int scale = 2;         // pixels per cell side
  bool sectors = false;  // also draw the borders between sectors
  bool crop = false;     // only the land and a small margin of sea around it
};

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows from the top (north)
};

RgbPicture planet_picture(const surface::PlanetModel& model, const surface::TerrainPalette& palette,
                          const PictureOptions& options);

}  // namespace vesko::tools

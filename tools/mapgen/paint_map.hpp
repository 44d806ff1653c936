#pragma once
// The whole painter: planet.json in, RGB pixels out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesko/json.hpp"

namespace vesko::mapgen {

struct MapSize {
  int width = 2000, height = 1664;
  int raster_w = 720;  // galaxy raster width: fixes how many pixels make a cell
};

struct MapPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;    // width * height * 3
  std::vector<std::string> notes;   // what the painter had to give up on
};

MapPicture paint_map(const Json& planet, std::string_view slug, const MapSize& size);

}  // namespace vesko::mapgen

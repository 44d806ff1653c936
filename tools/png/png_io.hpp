#pragma once
// PNG files through libpng: 8-bit RGB out, RGBA in, for the command-line tools.
#include <cstdint>
#include <string>
#include <vector>

namespace vesko::png {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows from the top
};

// Writes `rgb` (width * height * 3). Returns "" or the reason it failed.
std::string write_png_rgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

// Reads any PNG as RGBA. Returns "" or the reason it failed.
std::string read_png_rgba(const std::string& path, Picture& out);

}  // namespace vesko::png

#pragma once
// A planet's map image read from a config folder, as the viewer reads it
// from its config source.
#include <optional>
#include <string>

#include "png_io.hpp"
#include "vesko/world.hpp"

namespace vesko::tools {

struct MapImage {
  std::optional<png::Picture> picture;
  std::string error;  // why there is no picture
};

// The image the planet's `map_image` names, inside the planet's folder; the
// name goes through the same path rules as every config path.
MapImage read_map_image(const std::string& root, const PlanetRecord& planet);

}  // namespace vesko::tools

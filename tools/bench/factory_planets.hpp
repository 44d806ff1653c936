#pragma once
// The planets of a config folder as the viewer builds them: effective
// configs from the world model, and each named map image decoded to RGBA.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "png_io.hpp"
#include "vesko/surface/planet.hpp"

namespace vesko::tools {

struct LoadedPlanet {
  std::string name;  // "system/planet"
  Json config;       // the effective planet
  std::string slug;
  std::optional<png::Picture> map;  // when the planet names a map image

  // Inputs for one build at h x w; they point into `map`, so they must not
  // outlive this planet.
  surface::PlanetInputs inputs(int h, int w) const;
};

struct LoadedPlanets {
  std::vector<LoadedPlanet> planets;
  std::string error;  // a file that could not be read: the figures would not be the viewer's
};

LoadedPlanets load_planets_with_maps(const std::filesystem::path& root);

}  // namespace vesko::tools

/*
 * Loads every planet of every system in a config folder, pairs each effective config with its
 * decoded map image when one is named, and turns a loaded planet into build inputs. Loading stops
 * at the first unreadable config file or map image. The error is returned together with the
 * planets gathered up to that point.
 */
#include "factory_planets.hpp"

#include "config_tree.hpp"
#include "map_image.hpp"
#include "vesko/world.hpp"

namespace vesko::tools {

surface::PlanetInputs LoadedPlanet::inputs(int h, int w) const {
  surface::PlanetInputs in;
  in.config = config;
  in.slug = slug;
  in.h = h;
  in.w = w;
  // The image borrows map's pixel buffer, so the inputs stay valid only while this planet and its
  // map stay where they are.
  if (map) in.image = surface::RgbaImage{map->width, map->height, map->rgba.data()};
  return in;
}

LoadedPlanets load_planets_with_maps(const std::filesystem::path& root) {
  LoadedPlanets out;
  const LoadedTree tree = load_config_tree(root);
  if (!tree.unreadable.empty()) {
    out.error = "unreadable config file: " + tree.unreadable.front();
    return out;
  }
  const WorldModel world = build_world(tree.files);
  for (const SystemRecord& system : world.systems) {
    for (PlanetRecord& record : load_planets(system, tree.files)) {
      LoadedPlanet planet{system.slug + "/" + record.slug, record.config, record.slug, std::nullopt};
      if (surface::has_map_image(record.config)) {
        MapImage image = read_map_image(root.string(), record);
        if (!image.picture) {
          out.error = planet.name + ": " + image.error;
          return out;
        }
        planet.map = std::move(image.picture);
      }
      out.planets.push_back(std::move(planet));
    }
  }
  return out;
}

}  // namespace vesko::tools

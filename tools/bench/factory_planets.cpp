#include "factory_planets.hpp"

#include "config_tree.hpp"
#include "vesko/host/config_path.hpp"
#include "vesko/world.hpp"

namespace vesko::tools {

surface::PlanetInputs LoadedPlanet::inputs(int h, int w) const {
  surface::PlanetInputs in;
  in.config = config;
  in.slug = slug;
  in.h = h;
  in.w = w;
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
      LoadedPlanet planet{system.slug + "/" + record.slug, std::move(record.config), record.slug, std::nullopt};
      if (surface::has_map_image(planet.config)) {
        const std::string path = "systems/" + system.slug + "/planets/" + planet.slug + "/" +
                                 member(planet.config, "map_image")->get<std::string>();
        const auto checked = host::check_config_path(root, path);
        if (!checked.ok()) {
          out.error = checked.error() + ": " + path;
          return out;
        }
        png::Picture picture;
        if (std::string err = png::read_png_rgba(checked.value().string(), picture); !err.empty()) {
          out.error = path + ": " + err;
          return out;
        }
        planet.map = std::move(picture);
      }
      out.planets.push_back(std::move(planet));
    }
  }
  return out;
}

}  // namespace vesko::tools

/*
 * Resolves a planet's map_image name to a file in its planet folder, checks that path and decodes
 * the PNG to RGBA.
 */
#include "map_image.hpp"

#include "vesko/host/config_path.hpp"

namespace vesko::tools {

MapImage read_map_image(const std::string& root, const PlanetRecord& planet) {
  MapImage out;
  const Json* name = member(planet.config, "map_image");
  if (!name || !name->is_string()) {
    out.error = "the planet names no map image";
    return out;
  }
  const std::string path =
      "systems/" + planet.systemSlug + "/planets/" + planet.slug + "/" + name->get_ref<const std::string&>();
  const auto checked = host::check_config_path(root, path);
  if (!checked.ok()) {
    out.error = checked.error() + ": " + path;
    return out;
  }
  png::Picture picture;
  out.error = png::read_png_rgba(checked.value().string(), picture);
  // The picture is kept only when decoding reported no error, so exactly one of picture and error
  // ends up filled.
  if (out.error.empty()) out.picture = std::move(picture);
  return out;
}

}  // namespace vesko::tools

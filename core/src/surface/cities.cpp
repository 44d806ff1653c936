/*
 * Turns painted city blobs into named cities. city_markers reduces each connected group of CITY
 * cells of plausible size to a centre and a size. build_cities first lets each configured city
 * claim the nearest unclaimed marker within snap reach, then turns every remaining marker into a
 * landmark named from a seeded shuffle of the planet's name list, and finally tags each city with
 * the region id of its cell. Configured cities come first in the result, in configuration order,
 * followed by landmarks in marker order.
 */
#include "vesko/surface/cities.hpp"

#include "vesko/random.hpp"
#include "vesko/surface/regions.hpp"

namespace vesko::surface {

namespace {

constexpr std::uint32_t kCityNameSalt = 0x51ED270Bu;

std::vector<std::string> landmark_names(const Json& planet, std::uint32_t planet_seed) {
  std::vector<std::string> names;
  const Json* list = member_path(planet, {"generation", "city_names"});
  if (list && list->is_array())
    for (const Json& v : *list)
      if (v.is_string()) names.push_back(v.get<std::string>());
  // XOR with the salt gives the name shuffle a generator seed distinct from the bare planet seed.
  Rng g(planet_seed ^ kCityNameSalt);
  shuffle(names, g);
  return names;
}

std::string landmark_name(const std::vector<std::string>& names, std::size_t m) {
  if (names.empty()) return "Outpost";
  if (m < names.size()) return names[m];
  // Names repeat with a numeric suffix once the list runs out: with 3 names, m = 3 gives names[0]
  // + " 2" and m = 4 gives names[1] + " 2".
  return names[m % names.size()] + " " + std::to_string(m / names.size() + 1);
}

City place(std::string name, Cell at, int w, int size, bool landmark) {
  City c;
  c.name = std::move(name);
  c.i = at.row;
  c.j = at.col;
  c.cell = at.row * w + at.col;
  c.blobSize = size;
  c.landmark = landmark;
  return c;
}

}  // namespace

std::vector<CityMarker> city_markers(const TerrainRaster& raster) {
  Mask mask(raster.terrain.size());
  for (std::size_t c = 0; c < mask.size(); ++c) mask[c] = raster.terrain[c] == CITY ? 1 : 0;
  std::vector<CityMarker> markers;
  for (const auto& comp : components(mask, raster.h, raster.w)) {
    // Components of fewer than 3 or more than 600 cells yield no marker.
    if (comp.size() < 3 || comp.size() > 600) continue;
    markers.push_back({component_centre(comp, raster.h, raster.w), static_cast<int>(comp.size())});
  }
  return markers;
}

std::vector<City> build_cities(const TerrainRaster& raster, const Json& planet,
                               const std::vector<std::int16_t>& regionId, std::uint32_t planet_seed) {
  const int h = raster.h, w = raster.w;
  const std::vector<CityMarker> markers = city_markers(raster);
  std::vector<bool> claimed(markers.size(), false);
  std::vector<City> cities;

  const Json* named = member(planet, "cities");
  if (named && named->is_array()) {
    for (const Json& entry : *named) {
      const Cell at = anchored_cell(entry, planet, h, w);
      int best = -1;
      long long best_d = 0;
      for (std::size_t k = 0; k < markers.size(); ++k) {
        if (claimed[k]) continue;
        const long long d = wrapped_distance2(at.row, at.col, markers[k].centre.row, markers[k].centre.col, w);
        // Strict less-than keeps the lowest-index marker on a distance tie, and earlier configured
        // entries claim first, so config order decides contested markers.
        if (best < 0 || d < best_d) {
          best = static_cast<int>(k);
          best_d = d;
        }
      }
      const Json* name = member(entry, "name");
      std::string text = name && name->is_string() ? name->get<std::string>() : "";
      if (best >= 0 && best_d <= kSnapReach2) {
        claimed[best] = true;
        cities.push_back(place(std::move(text), markers[best].centre, w, markers[best].size, false));
      } else {
        // Beyond snap reach, or with no markers left, the city sits at its anchor cell with
        // blobSize 0.
        cities.push_back(place(std::move(text), at, w, 0, false));
      }
    }
  }

  const std::vector<std::string> names = landmark_names(planet, planet_seed);
  std::size_t m = 0;
  for (std::size_t k = 0; k < markers.size(); ++k) {
    if (claimed[k]) continue;
    cities.push_back(place(landmark_name(names, m++), markers[k].centre, w, markers[k].size, true));
  }

  // A cell outside the region array yields -1, the same value an unassigned cell carries.
  for (City& c : cities)
    c.regionId = static_cast<std::size_t>(c.cell) < regionId.size() ? regionId[c.cell] : -1;
  return cities;
}

}  // namespace vesko::surface

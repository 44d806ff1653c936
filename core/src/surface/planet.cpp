/*
 * Assembles a full planet model and serialises it. build_planet_model derives the seed and takes
 * terrain from the map image, falling back to generated terrain with a warning. It then builds
 * regions, cities and per-region sectors in that order, because cities need region ids and sectors
 * need cities, costs and the shared sector index. Last it totals population per region and for the
 * planet and builds per-region stats. to_json flattens the model into one JSON object of plain
 * fields and arrays.
 */
#include "vesko/surface/planet.hpp"

#include <algorithm>

#include "vesko/random.hpp"
#include "vesko/surface/costs.hpp"
#include "vesko/surface/stats.hpp"
#include "vesko/surface/terrain.hpp"

namespace vesko::surface {

namespace {

bool usable(const RgbaImage& image) { return image.width > 0 && image.height > 0 && image.rgba != nullptr; }

TerrainRaster terrain_for(const PlanetInputs& in, int h, int w, std::uint32_t seed,
                          std::optional<std::string>& warning) {
  // A configured map image takes precedence; generated terrain is used only when none is
  // configured or the image is unusable.
  if (has_map_image(in.config)) {
    if (in.image && usable(*in.image)) {
      static const Json no_span = Json::object();
      return raster_from_image(*in.image, value_or(member(in.config, "continent_span"), no_span), h, w);
    }
    // The loader's own error text wins; otherwise the message tells an empty image apart from a
    // missing one.
    const std::string error =
        !in.imageError.empty() ? in.imageError : in.image ? "the image has no pixels" : "no image was given";
    warning = "map image for " + in.slug + " failed, using placeholder terrain: " + error;
  }
  return generate_terrain(in.config, seed, h, w);
}

Json region_json(const Region& r) {
  Json out = Json::object();
  out["id"] = r.id;
  out["name"] = r.name;
  out["lore"] = r.lore;
  out["cells"] = r.cells;
  out["lat"] = r.lat;
  out["lon"] = r.lon;
  out["seedCell"] = r.seedCell;
  return out;
}

Json sector_json(const Sector& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["name"] = s.name;
  out["lore"] = s.lore;
  out["colonized"] = s.colonized;
  // A sector without a threat serialises as null.
  out["threat"] = s.threat ? Json(*s.threat) : Json();
  out["population"] = number_json(s.population);
  out["cells"] = s.cells;
  out["lat"] = s.lat;
  out["lon"] = s.lon;
  out["stats"] = s.stats;
  return out;
}

Json city_json(const City& c) {
  Json out = Json::object();
  out["name"] = c.name;
  out["i"] = c.i;
  out["j"] = c.j;
  out["cell"] = c.cell;
  out["regionId"] = c.regionId;
  out["blobSize"] = c.blobSize;
  out["landmark"] = c.landmark;
  return out;
}

}  // namespace

std::uint32_t planet_seed(const Json& config, std::string_view slug) {
  const Json* seed = member(config, "seed");
  // A numeric seed in the config fixes the seed; otherwise it is hashed from the slug.
  return seed && seed->is_number() ? seed_bits(*seed) : hash_text(slug);
}

bool has_map_image(const Json& config) {
  const Json* name = member(config, "map_image");
  return name && name->is_string() && !name->get_ref<const std::string&>().empty();
}

PlanetModel build_planet_model(const PlanetInputs& in) {
  PlanetModel model;
  // Dimensions below 1 are raised to 1, so the raster always has at least one cell.
  const int h = std::max(1, in.h), w = std::max(1, in.w);
  model.seed = planet_seed(in.config, in.slug);
  model.raster = terrain_for(in, h, w, model.seed, model.warning);

  RegionLayer layer = build_regions(model.raster, in.config, model.seed);
  model.regionId = std::move(layer.regionId);
  model.regions = std::move(layer.regions);
  model.cities = build_cities(model.raster, in.config, model.regionId, model.seed);

  static const Json no_costs = Json::object();
  // Sectors use these costs without the border-hint floor that region growth adds.
  const Costs costs = cost_map(model.raster, value_or(member(in.config, "terrain_costs"), no_costs));
  model.sectorIndex.assign(model.regionId.size(), -1);
  for (const Region& r : model.regions)
    model.sectors.push_back(build_sectors(model.raster, in.config, costs, model.regionId, r, model.cities,
                                          model.sectorIndex, model.seed));

  for (const auto& list : model.sectors) {
    // model.sectors holds one list per region in region order, so this pushes one population per
    // region.
    double sum = 0;
    for (const Sector& s : list) sum += s.population;
    model.regionPopulation.push_back(sum);
    model.population += sum;
  }
  // Indexing by r.id relies on region ids matching their positions, as build_regions assigns them.
  for (const Region& r : model.regions)
    model.regionStats.push_back(region_stats(in.config, model.seed, r.id, r.name, model.regionPopulation[r.id],
                                             static_cast<int>(model.sectors[r.id].size())));
  return model;
}

Json to_json(const PlanetModel& model) {
  Json out = Json::object();
  out["seed"] = model.seed;
  out["h"] = model.raster.h;
  out["w"] = model.raster.w;
  out["terrainCounts"] = terrain_counts_json(model.raster);
  // Reports only whether the raster carries border hints, not the hints themselves.
  out["borderHint"] = !model.raster.borderHint.empty();
  Json regions = Json::array(), sectors = Json::array(), cities = Json::array(), stats = Json::array(),
       populations = Json::array();
  for (const Region& r : model.regions) regions.push_back(region_json(r));
  for (const auto& list : model.sectors) {
    Json one = Json::array();
    for (const Sector& s : list) one.push_back(sector_json(s));
    sectors.push_back(std::move(one));
  }
  for (const City& c : model.cities) cities.push_back(city_json(c));
  for (const Json& s : model.regionStats) stats.push_back(s);
  for (double p : model.regionPopulation) populations.push_back(number_json(p));
  out["regions"] = std::move(regions);
  out["sectors"] = std::move(sectors);
  out["cities"] = std::move(cities);
  out["regionStats"] = std::move(stats);
  out["regionPopulation"] = std::move(populations);
  out["population"] = number_json(model.population);
  if (model.warning) out["warning"] = *model.warning;
  return out;
}

}  // namespace vesko::surface

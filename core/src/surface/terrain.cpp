/*
 * Builds the terrain raster by running the terrain steps in a fixed order on one canvas. Each step
 * that runs gets its own generator from next_stream, taken in step order. Skipped steps (craters,
 * vegetation, roads) take no stream, and the Whole land mode takes none either.
 */
#include "vesko/surface/terrain.hpp"

#include "vesko/surface/terrain_steps.hpp"

namespace vesko::surface {

void run_terrain_steps(TerrainCanvas& c, const TerrainSettings& s) {
  if (c.h <= 0 || c.w <= 0) return;
  if (s.mode == LandMode::Whole) {
    cover_with_land(c);
  } else {
    Rng g = c.next_stream();
    lay_land(c, s, g);
  }
  if (s.craters) {
    Rng g = c.next_stream();
    stamp_craters(c, s, g);
  }
  {
    Rng g = c.next_stream();
    walk_mountain_ranges(c, s, g);
  }
  {
    Rng g = c.next_stream();
    flood_lakes_and_seas(c, s, g);
  }
  if (s.vegetation > 0) {
    Rng g = c.next_stream();
    grow_vegetation(c, s, g);
  }
  std::vector<int> cities;
  {
    Rng g = c.next_stream();
    cities = place_cities(c, s, g);
  }
  // Roads need at least two cities to connect.
  if (cities.size() >= 2) {
    Rng g = c.next_stream();
    build_roads(c, cities, g);
  }
  Rng g = c.next_stream();
  scatter_landmarks(c, s, g);
}

TerrainRaster generate_terrain(const Json& planet_config, std::uint32_t planet_seed, int h, int w) {
  static const Json no_settings = Json::object();
  const Json& generation = value_or(member(planet_config, "generation"), no_settings);
  // The canvas holds all the state the steps share; only its size and terrain are copied out.
  TerrainCanvas canvas(h, w, planet_seed);
  run_terrain_steps(canvas, read_terrain_settings(generation));
  TerrainRaster raster;
  raster.h = canvas.h;
  raster.w = canvas.w;
  raster.terrain = std::move(canvas.terrain);
  return raster;
}

}  // namespace vesko::surface

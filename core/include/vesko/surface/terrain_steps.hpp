#pragma once
// The steps of terrain generation, each painting on the canvas with the
// stream the driver hands it. Which steps request a stream is the driver's
// business (terrain.cpp), so every later step's stream depends on it.
#include <utility>
#include <vector>

#include "vesko/random.hpp"
#include "vesko/surface/terrain_ops.hpp"
#include "vesko/surface/terrain_settings.hpp"

namespace vesko::surface {

// The "whole" land mode: every cell LAND, no draws.
void cover_with_land(TerrainCanvas& c);

// Land and sea for the other modes: bands, archipelago, or one continent.
void lay_land(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Rings of mountains about two cells wide around random land cells.
void stamp_craters(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Random walks of small mountain blobs that bend gently.
void walk_mountain_ranges(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Lakes, then seas: water blobs on land.
void flood_lakes_and_seas(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Turns the highest-field share `vegetation` of plain land into forest.
void grow_vegetation(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Chooses city cells far apart on open ground (on the main landmass unless
// the land is an archipelago), then stamps their blobs. Returns the city
// cells in order of choice.
std::vector<int> place_cities(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// A minimum spanning tree over the cities plus a few random extra links,
// each laid as a least-cost road.
void build_roads(TerrainCanvas& c, const std::vector<int>& cities, Rng& g);

// Points of interest, then threat zones, on open ground.
void scatter_landmarks(TerrainCanvas& c, const TerrainSettings& s, Rng& g);

// Road links in the order they are laid: the spanning tree (tree city, new
// city) as it grows from city 0, then the extra links. Draws only for the
// extra links.
std::vector<std::pair<int, int>> road_links(const std::vector<int>& cities, int h, int w, Rng& g);

}  // namespace vesko::surface

#pragma once
// The paints of the factory map. Every paint sits firmly inside one class of
// the colour key, and the paints that meet on the map are chosen so that the
// blends a reader's downscaling makes at their edges do not invent markers.
#include <array>
#include <cstdint>

#include "vesko/surface/raster.hpp"

namespace vesko::mapgen {

enum Paint : std::uint8_t {
  DeepSea,
  Sea,
  Shallows,
  Coastline,
  PlainsA,
  PlainsB,
  PlainsC,
  Marsh,
  Ash,
  ForestDark,
  Forest,
  ForestLight,
  Peak,
  MountainLight,
  MountainMid,
  MountainDark,
  Scorched,
  Lake,
  River,
  Road,
  CityFill,
  CityRing,
  CityEdge,
  PoiFill,
  PoiRing,
  Threat,
  ThreatHatch,
  BorderLine,
  kPaints
};

struct Swatch {
  const char* name;
  std::uint8_t r, g, b;
  surface::Terrain reads_as;  // the class the colour key gives this paint
  bool border;                // reads as a border-hint pixel
};

const std::array<Swatch, kPaints>& palette();

constexpr bool is_sea(std::uint8_t p) { return p <= Coastline; }
constexpr bool is_plains(std::uint8_t p) { return p >= PlainsA && p <= PlainsC; }
constexpr bool is_forest(std::uint8_t p) { return p >= ForestDark && p <= ForestLight; }
constexpr bool is_mountain(std::uint8_t p) { return p >= Peak && p <= Scorched; }
constexpr bool is_fresh_water(std::uint8_t p) { return p == Lake || p == River; }

}  // namespace vesko::mapgen

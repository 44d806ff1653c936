#include "palette.hpp"

namespace vesko::mapgen {

using surface::Terrain;

// Plains keep red at 225 or more and green above red: a plains/border-line
// blend then never reads as mountain, and a plains/sea blend never passes
// through the light greys of city markers. Mountain shades share one r - g
// of 48, so blends between them stay mountain and never read as a border.
const std::array<Swatch, kPaints>& palette() {
  static const std::array<Swatch, kPaints> p{{
      {"deep sea", 34, 70, 170, surface::OCEAN, false},
      {"sea", 44, 92, 196, surface::OCEAN, false},
      {"shallows", 70, 128, 214, surface::OCEAN, false},
      {"coastline", 36, 58, 96, surface::OCEAN, false},
      {"plains", 228, 240, 172, surface::LAND, false},
      {"pale plains", 234, 244, 184, surface::LAND, false},
      {"meadow", 225, 238, 160, surface::LAND, false},
      {"marsh", 176, 204, 138, surface::LAND, false},
      {"ash", 128, 118, 104, surface::LAND, false},
      {"dark forest", 46, 112, 58, surface::VEGETATION, false},
      {"forest", 64, 140, 66, surface::VEGETATION, false},
      {"light forest", 96, 160, 80, surface::VEGETATION, false},
      {"peak", 222, 174, 120, surface::MOUNTAIN, false},
      {"light mountain", 212, 164, 100, surface::MOUNTAIN, false},
      {"mountain", 168, 120, 70, surface::MOUNTAIN, false},
      {"dark mountain", 122, 74, 44, surface::MOUNTAIN, false},
      {"scorched hills", 96, 48, 34, surface::MOUNTAIN, false},
      {"lake", 58, 176, 206, surface::WATER, false},
      {"river", 80, 198, 214, surface::WATER, false},
      {"road", 104, 20, 50, surface::ROAD, false},
      {"city", 206, 206, 206, surface::CITY, false},
      {"city ring", 176, 176, 176, surface::CITY, false},
      {"city edge", 60, 60, 60, surface::LAND, false},
      {"point of interest", 250, 222, 40, surface::POI, false},
      {"point ring", 80, 50, 30, surface::LAND, false},
      {"threat", 192, 56, 176, surface::THREAT, false},
      {"threat hatch", 170, 40, 160, surface::THREAT, false},
      {"border line", 250, 62, 52, surface::LAND, true},
  }};
  return p;
}

}  // namespace vesko::mapgen

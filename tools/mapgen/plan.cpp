#include "plan.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "vesko/surface/planet.hpp"

namespace vesko::mapgen {

namespace {

bool letter_at(const std::string& text, std::size_t at) {
  return at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]));
}

// Half a point per keyword found at the start of a word. Keywords of four
// letters or more are stems ("hill" counts in "hills", "cinder" in
// "Cinderfall"); shorter ones must be the whole word or its plural ("ash",
// not "ashore").
double hits(const std::string& text, std::initializer_list<std::string_view> words) {
  double w = 0;
  for (std::string_view word : words) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      if (at > 0 && letter_at(text, at - 1)) continue;
      const std::size_t end = at + word.size();
      if (word.size() < 4 && letter_at(text, end) && !(text[end] == 's' && !letter_at(text, end + 1))) continue;
      w += 0.5;
      break;
    }
  }
  return std::min(w, 1.0);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string text_of(const Json& v, std::string_view key) {
  const Json* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

Point anchor_point(const Json& entry, int width, int height) {
  const Json* a = member(entry, "anchor");
  double x = 0.5, y = 0.5;
  if (a && a->is_array() && a->size() >= 2) {
    x = number_or(&(*a)[0], 0.5);
    y = number_or(&(*a)[1], 0.5);
  }
  // Kept half a pixel inside the picture, so that every anchor has a pixel.
  return {std::clamp(x * width, 0.0, width - 0.5), std::clamp(y * height, 0.0, height - 0.5)};
}

}  // namespace

Character character_from_text(std::string_view text) {
  const std::string t = lower(text);
  Character c;
  c.highland = hits(t, {"highland", "upland", "hill", "mountain", "peak", "ridge", "crag"});
  c.forest = hits(t, {"forest", "wood", "wild", "timber", "grove"});
  c.wet = hits(t, {"marsh", "reed", "river", "swamp", "fen", "bog", "mire", "lake"});
  c.volcanic = hits(t, {"cinder", "eruption", "volcan", "smoke", "hot spring", "lava", "ash", "black hill"});
  return c;
}

MapPlan read_plan(const Json& planet, std::string_view slug, int width, int height, int raster_w) {
  MapPlan plan;
  plan.width = width;
  plan.height = height;
  plan.seed = surface::planet_seed(planet, slug);
  const double lon = number_or(member_path(planet, {"continent_span", "lon"}), 0.225);
  plan.cell_px = width / (std::min(lon, 1.0) * raster_w);

  const Json* bias = member(planet, "region_size_bias");
  if (const Json* regions = member(planet, "regions"); regions && regions->is_array()) {
    for (const Json& r : *regions) {
      RegionSite s;
      s.site.name = text_of(r, "name");
      s.site.at = anchor_point(r, width, height);
      s.character = character_from_text(s.site.name + " " + text_of(r, "lore"));
      s.bias_px = number_or(bias ? member(*bias, s.site.name) : nullptr, 0) * plan.cell_px;
      plan.regions.push_back(std::move(s));
    }
  }
  if (const Json* cities = member(planet, "cities"); cities && cities->is_array())
    for (const Json& c : *cities) plan.cities.push_back({text_of(c, "name"), anchor_point(c, width, height)});

  // The zone goes where the lore names "{region} Exclusion Zone"; without
  // such a name, into the most volcanic region.
  const Json* lore = member_path(planet, {"lore_overrides", "sector_lore"});
  for (std::size_t k = 0; k < plan.regions.size() && plan.threat_region < 0; ++k)
    if (lore && member(*lore, plan.regions[k].site.name + " Exclusion Zone")) plan.threat_region = static_cast<int>(k);
  if (plan.threat_region < 0 && !plan.regions.empty()) {
    const auto best = std::max_element(plan.regions.begin(), plan.regions.end(), [](const auto& a, const auto& b) {
      return a.character.volcanic < b.character.volcanic;
    });
    plan.threat_region = static_cast<int>(best - plan.regions.begin());
  }
  return plan;
}

}  // namespace vesko::mapgen

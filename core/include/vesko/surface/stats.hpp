#pragma once
// Headcounts and the info-panel statistics of regions and sectors. Every
// draw comes from the caller's generator, so the order of calls matters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesko/json.hpp"
#include "vesko/random.hpp"

namespace vesko::surface {

// A JavaScript number as JSON: whole values as integers.
Json number_json(double v);

// "0 (uninhabited)", "640", "12K", "1.3M".
std::string population_text(double n);

// Headcount of one sector from `population.colonized` or `population.wild`;
// a range whose top is 0 or less gives 0 without a draw.
double sector_population(Rng& g, const Json& planet, bool colonized, int marker_size);

struct StatContext {
  Rng* rng = nullptr;
  double population = 0;
  std::optional<double> sectorCount;  // regions only
  bool colonized = false;
  std::optional<std::string> threat;  // a sector's forced threat
};

// Ordered label -> value map from a list of stat definitions. A label given
// twice keeps its first position and takes the later value.
Json evaluate_stats(const Json& definitions, StatContext& ctx);

// Pins `lore_overrides.stat_overrides[name]` over the drawn stats: in place
// for a known label, appended otherwise.
void apply_stat_overrides(Json& stats, const Json& planet, std::string_view name);

// Stats of region `id` from its own generator, overrides applied.
Json region_stats(const Json& planet, std::uint32_t planet_seed, int id, std::string_view name,
                  double population, int sector_count);

}  // namespace vesko::surface

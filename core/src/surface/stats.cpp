/*
 * Turns stat definitions from the planet config into a Json object of labelled values for sectors
 * and regions. evaluate_stats walks an array of definitions. stat_value picks each value by its
 * "type" from the StatContext (population, sector count, colonized flag, threat and generator),
 * and apply_stat_overrides then replaces entries pinned by name. Random types draw from ctx.rng in
 * definition order, so reordering definitions changes the values drawn.
 */
#include "vesko/surface/stats.hpp"

#include <algorithm>
#include <cmath>

#include "vesko/math.hpp"
#include "vesko/merge.hpp"

namespace vesko::surface {

namespace {

// 2^53: below it every whole number is exact in a double, so the integer conversions here lose
// nothing.
constexpr double kTwo53 = 9007199254740992.0;

std::string integer_text(double v) { return std::to_string(static_cast<long long>(v)); }

struct Range {
  double lo, hi;
};

// A [lo, hi] pair of numbers, else the fallback.
Range read_range(const Json* v, Range fallback) {
  // Needs an array of at least two elements whose first two are numbers; extra elements are
  // ignored and lo is not checked against hi.
  if (!v || !v->is_array() || v->size() < 2) return fallback;
  const Json& lo = v->front();
  const Json& hi = *std::next(v->begin());
  if (!lo.is_number() || !hi.is_number()) return fallback;
  return {lo.get<double>(), hi.get<double>()};
}

const Json* pick_choice(Rng& g, const Json* choices) {
  // A missing, non-array or empty choices list gives nullptr, and stat_value then omits the stat.
  if (!choices || !choices->is_array() || choices->empty()) return nullptr;
  return &*std::next(choices->begin(), static_cast<long>(pick_index(g, choices->size())));
}

std::optional<Json> stat_value(const Json& def, StatContext& ctx) {
  const Json* type = member(def, "type");
  if (!type || !type->is_string()) return std::nullopt;
  const std::string& t = type->get_ref<const std::string&>();
  const Json* choices = member(def, "choices");
  if (t == "population") {
    const Json* zero = member(def, "zero_label");
    // The zero label is used only when the population is at most 0 and the label is a non-empty
    // string.
    if (ctx.population <= 0 && zero && zero->is_string() && !zero->get_ref<const std::string&>().empty())
      return *zero;
    return Json(population_text(ctx.population));
  }
  if (t == "sectors") return number_json(ctx.sectorCount.value_or(0));
  if (t == "fixed") return value_or(member(def, "value"), Json(""));
  if (t == "number") {
    const Range r = read_range(member(def, "range"), {0, 0});
    return number_json(int_in_range(*ctx.rng, r.lo, r.hi));
  }
  if (t == "threat") {
    // A fixed threat is returned without calling pick_choice, so it takes no draw from the
    // generator.
    if (ctx.threat) return Json(*ctx.threat);
    if (const Json* v = pick_choice(*ctx.rng, choices)) return *v;
    return std::nullopt;
  }
  if (t == "status") {
    if (ctx.colonized) {
      const Json* v = member(def, "colonized_value");
      return v && v->is_string() ? *v : Json("Colonized");
    }
    if (const Json* v = pick_choice(*ctx.rng, choices)) return *v;
    return std::nullopt;
  }
  if (t == "choice") {
    if (const Json* v = pick_choice(*ctx.rng, choices)) return *v;
    return std::nullopt;
  }
  // Unknown types give no value, and the stat is left out.
  return std::nullopt;
}

}  // namespace

Json number_json(double v) {
  // Whole numbers below 2^53 are stored as integers, so 3.0 dumps as 3 while 2.5 stays fractional.
  if (std::floor(v) == v && std::fabs(v) < kTwo53) return Json(static_cast<std::int64_t>(v));
  return Json(v);
}

std::string population_text(double n) {
  // The negated comparison also sends NaN and negatives to the uninhabited text.
  if (!(n > 0)) return "0 (uninhabited)";
  if (n < 1000) return number_json(n).dump();
  // Thousands are truncated, not rounded: 12,999 gives "12K".
  if (n < 1000000) return integer_text(std::floor(n / 1000)) + "K";
  // Tenths of a million, halves rounded up; whole headcounts in exact integers.
  double tenths = std::floor(n) == n && n < kTwo53
                      ? static_cast<double>((static_cast<long long>(n) + 50000) / 100000)
                      : std::floor(n / 100000 + 0.5);
  // For example, 1,250,000 gives (1,250,000 + 50,000) / 100,000 = 13 tenths, so whole is 1 and the
  // text is "1.3M"; 1,249,999 gives 12 tenths and "1.2M".
  double whole = std::floor(tenths / 10);
  return integer_text(whole) + "." + integer_text(tenths - whole * 10) + "M";
}

double sector_population(Rng& g, const Json& planet, bool colonized, int marker_size) {
  const Range r = colonized ? read_range(member_path(planet, {"population", "colonized"}), {1000, 90000})
                            : read_range(member_path(planet, {"population", "wild"}), {1, 40});
  // A range with hi at most 0 gives 0 without a draw.
  if (r.hi <= 0) return 0;
  double v = int_in_range(g, r.lo, r.hi);
  // The factor is 0.7 + sqrt(size) / 15, capped at 2. A size of 100 gives about 1.367, and sizes
  // above 380.25 hit the cap.
  if (colonized && marker_size > 0)
    v = std::floor(v * std::min(2.0, 0.7 + vmath::sqrt(static_cast<double>(marker_size)) / 15));
  return std::max(0.0, v);
}

Json evaluate_stats(const Json& definitions, StatContext& ctx) {
  Json stats = Json::object();
  if (!definitions.is_array()) return stats;
  for (const Json& def : definitions) {
    if (!def.is_object()) continue;
    std::optional<Json> value = stat_value(def, ctx);
    const Json* label = member(def, "label");
    // Definitions without a value or a string label are skipped; a repeated label keeps the later
    // value.
    if (value && label && label->is_string()) stats[label->get<std::string>()] = std::move(*value);
  }
  return stats;
}

void apply_stat_overrides(Json& stats, const Json& planet, std::string_view name) {
  const Json* pinned = member_path(planet, {"lore_overrides", "stat_overrides"});
  const Json* entries = pinned ? member(*pinned, name) : nullptr;
  if (!entries || !entries->is_object()) return;
  for (auto it = entries->begin(); it != entries->end(); ++it) {
    // The merge drops notes only at the levels it merges; a note here would
    // otherwise show up as a panel row.
    if (is_comment_key(it.key())) continue;
    // Entries replace or add keys in the stats.
    stats[it.key()] = it.value();
  }
}

Json region_stats(const Json& planet, std::uint32_t planet_seed, int id, std::string_view name,
                  double population, int sector_count) {
  // Using id + 1 means region 0 still mixes in a non-zero factor instead of leaving the planet
  // seed unchanged.
  Rng g(planet_seed ^ (static_cast<std::uint32_t>(id + 1) * 2654435761u));
  StatContext ctx;
  ctx.rng = &g;
  ctx.population = population;
  ctx.sectorCount = sector_count;
  static const Json none;
  const Json* defs = member_path(planet, {"stats", "region"});
  Json stats = evaluate_stats(defs ? *defs : none, ctx);
  apply_stat_overrides(stats, planet, name);
  return stats;
}

}  // namespace vesko::surface

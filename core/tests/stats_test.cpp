/*
 * Tests population_text, sector_population, evaluate_stats and region_stats. The checks cover both
 * the values returned and how many generator draws each call consumes. draws_since counts those
 * draws by stepping a fresh Rng from the starting seed until its state matches. Because stats
 * share one generator, each later value depends on every earlier draw. Several tests therefore
 * replay the draws in definition order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "surface_fixture.hpp"
#include "vesko/random.hpp"
#include "vesko/surface/stats.hpp"

using namespace vesko;
using namespace vesko::surface;
using namespace vesko::surface::testing;

namespace {

// How many draws took `g` from the state `start`.
int draws_since(std::uint32_t start, const Rng& g) {
  // Returns -1 when the states do not meet within 1000 draws.
  Rng probe(start);
  for (int n = 0; n < 1000; ++n) {
    if (probe.state == g.state) return n;
    probe.next();
  }
  return -1;
}

}  // namespace

// Below 1000 the text is the plain number, thousands are truncated (12999 → 12K), and millions
// keep one decimal (1250000 → 1.3M, 1249999 → 1.2M). Zero or less reads as uninhabited.
TEST(PopulationText, Table) {
  struct Case {
    double n;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 (uninhabited)"}, {-5, "0 (uninhabited)"}, {1, "1"},         {640, "640"},
      {999, "999"},           {1000, "1K"},            {12999, "12K"},   {999999, "999K"},
      {1000000, "1.0M"},      {1250000, "1.3M"},       {1249999, "1.2M"}, {1150000, "1.2M"},
      {1050000, "1.1M"},      {9950000, "10.0M"},      {123456789, "123.5M"},
  };
  for (const auto& c : cases) EXPECT_EQ(population_text(c.n), c.text) << c.n;
}

TEST(SectorPopulation, ColonizedScalesByMarkerSize) {
  // Find a generator whose first draw gives 50,000 from [1000, 90000].
  std::uint32_t seed = 0;
  for (;; ++seed) {
    Rng probe(seed);
    // int_in_range consumes one draw, so this seed's first draw is 50,000.
    if (int_in_range(probe, 1000, 90000) == 50000) break;
  }
  const Json planet = J(R"({"population": {"colonized": [1000, 90000], "wild": [1, 40]}})");
  struct Case {
    int size;
    double expected;
  };
  // 0.7 + 3 / 15 is 0.8999999999999999 in doubles, so 9 cells give 44,999.
  const Case cases[] = {{100, 68333}, {0, 50000}, {9, 44999}, {400, 100000}};
  for (const auto& c : cases) {
    Rng g(seed);
    EXPECT_EQ(sector_population(g, planet, true, c.size), c.expected) << c.size;
    // Exactly one draw, whatever the marker size.
    EXPECT_EQ(draws_since(seed, g), 1);
  }
}

TEST(SectorPopulation, RangesThatDrawNothingAndFallbacks) {
  struct Case {
    const char* name;
    const char* planet;
    bool colonized;
    double expected;  // -1: drawn from the default range
    int draws;
  };
  // A top of 0 or below returns 0 without drawing. A negative bottom is clamped to 0 and still
  // draws once. A range that is not an array falls back to the default wild range of 1 to 40.
  const Case cases[] = {
      {"wild [0, 0]", R"({"population": {"wild": [0, 0]}})", false, 0, 0},
      {"colonized [0, 0]", R"({"population": {"colonized": [0, 0]}})", true, 0, 0},
      {"negative top", R"({"population": {"wild": [-10, -1]}})", false, 0, 0},
      {"negative bottom clamps at 0", R"({"population": {"wild": [-1000000, 1]}})", false, 0, 1},
      {"wild [5, 5]", R"({"population": {"wild": [5, 5]}})", false, 5, 1},
      {"text range reads as the default", R"({"population": {"wild": "many"}})", false, -1, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from seed 3, so draw counts compare directly.
    Rng g(3);
    const double got = sector_population(g, J(c.planet), c.colonized, 50);
    if (c.expected >= 0) {
      EXPECT_EQ(got, c.expected) << c.name;
    } else {
      EXPECT_GE(got, 1) << c.name;
      EXPECT_LE(got, 40) << c.name;
    }
    EXPECT_EQ(draws_since(3, g), c.draws) << c.name;
  }
}

// number, threat, status and choice rows each take one draw, in definition order. "Zero" has no
// range but still draws once, giving next() * 1 → 0. Empty choices, an unknown type, a missing
// label or a non-object entry give no row and no draw. population renders ctx.population (2500 →
// "2K").
TEST(EvaluateStats, EveryTypeWithItsDraws) {
  const Json defs = J(R"([
    {"label": "Population", "type": "population"},
    {"label": "Count", "type": "sectors"},
    {"label": "Motto", "type": "fixed", "value": "Hold"},
    {"label": "Blank", "type": "fixed"},
    {"label": "Roll", "type": "number", "range": [10, 12]},
    {"label": "Zero", "type": "number"},
    {"label": "Danger", "type": "threat", "choices": ["Low", "High"]},
    {"label": "State", "type": "status", "choices": ["Outpost", "Ruin"]},
    {"label": "Export", "type": "choice", "choices": ["Ore", "Grain", "Data"]},
    {"label": "Nothing", "type": "choice", "choices": []},
    {"label": "Odd", "type": "weather", "choices": ["Rain"]},
    {"label": "Unlabelled"},
    "not a definition"
  ])");
  Rng g(17), replay(17);
  StatContext ctx;
  ctx.rng = &g;
  ctx.population = 2500;
  ctx.sectorCount = 4;
  const Json stats = evaluate_stats(defs, ctx);

  const int roll = 10 + static_cast<int>(replay.next() * 3);
  const int zero = static_cast<int>(replay.next() * 1);
  const char* danger[] = {"Low", "High"};
  const char* state[] = {"Outpost", "Ruin"};
  const char* exports[] = {"Ore", "Grain", "Data"};
  const std::string d = danger[static_cast<int>(replay.next() * 2)];
  const std::string s = state[static_cast<int>(replay.next() * 2)];
  const std::string e = exports[static_cast<int>(replay.next() * 3)];
  const Json expected = Json{{"Population", "2K"}, {"Count", 4},   {"Motto", "Hold"}, {"Blank", ""},
                             {"Roll", roll},       {"Zero", zero}, {"Danger", d},     {"State", s},
                             {"Export", e}};
  EXPECT_EQ(stats.dump(), expected.dump());
  // Equal states mean evaluate_stats made no draws beyond the five replayed.
  EXPECT_EQ(g.state, replay.state);
}

// A colonized context writes colonized_value, or "Colonized" when that is absent. A threat in the
// context replaces the threat choices. A population of 0 shows zero_label. None of these draw.
TEST(EvaluateStats, ContextDecidesThreatStatusAndZeroLabel) {
  const Json defs = J(R"([
    {"label": "Population", "type": "population", "zero_label": "Nobody"},
    {"label": "Count", "type": "sectors"},
    {"label": "Danger", "type": "threat", "choices": ["Low"]},
    {"label": "State", "type": "status", "colonized_value": "Settled", "choices": ["Outpost"]},
    {"label": "Plain", "type": "status"}
  ])");
  Rng g(5);
  StatContext ctx;
  ctx.rng = &g;
  ctx.population = 0;
  ctx.colonized = true;
  ctx.threat = "Extreme";
  const Json stats = evaluate_stats(defs, ctx);
  EXPECT_EQ(stats.dump(), Json({{"Population", "Nobody"}, {"Count", 0}, {"Danger", "Extreme"},
                                {"State", "Settled"}, {"Plain", "Colonized"}})
                              .dump());
  EXPECT_EQ(draws_since(5, g), 0);

  // An empty zero label does not replace the text; no choices, no row.
  Rng h(5);
  StatContext wild;
  wild.rng = &h;
  // The wild context has no threat and is not colonized, so threat and status rows without choices
  // produce nothing.
  const Json rows = evaluate_stats(
      J(R"([{"label": "P", "type": "population", "zero_label": ""}, {"label": "S", "type": "status"},
            {"label": "T", "type": "threat"}])"),
      wild);
  EXPECT_EQ(rows.dump(), R"x({"P":"0 (uninhabited)"})x");
}

TEST(EvaluateStats, ARepeatedLabelKeepsItsFirstPlaceAndTheLaterValue) {
  Rng g(1);
  StatContext ctx;
  ctx.rng = &g;
  const Json stats = evaluate_stats(J(R"([{"label": "A", "type": "fixed", "value": "first"},
                                          {"label": "B", "type": "fixed", "value": "b"},
                                          {"label": "A", "type": "fixed", "value": "second"}])"),
                                    ctx);
  // A repeated label keeps the position of its first occurrence and the value of its last.
  EXPECT_EQ(stats.dump(), R"({"A":"second","B":"b"})");
}

// stat_overrides are keyed by region name. A matching label is replaced in place, a new label is
// appended, and a key starting with "_" is skipped. The overridden row is still drawn, so later
// rows are unchanged.
TEST(StatOverrides, ReplaceInPlaceOrAppendWithoutChangingDraws) {
  const Json planet = J(R"({
    "stats": {"region": [
      {"label": "Primary export", "type": "choice", "choices": ["Ore", "Grain", "Spice rum", "Data"]},
      {"label": "Roll", "type": "number", "range": [0, 1000000]}
    ]},
    "lore_overrides": {"stat_overrides": {
      "Gardenlands": {"Primary export": "Spice", "Motto": "Grow", "_note": "for the editor"}
    }}
  })");
  const std::uint32_t seed = 99;
  const Json pinned = region_stats(planet, seed, 2, "Gardenlands", 0, 0);
  const Json drawn = region_stats(planet, seed, 2, "Elsewhere", 0, 0);
  EXPECT_EQ(pinned["Primary export"], "Spice");
  EXPECT_EQ(pinned["Roll"], drawn["Roll"]) << "the export is still drawn";
  EXPECT_EQ(pinned.dump(), Json({{"Primary export", "Spice"}, {"Roll", drawn["Roll"]}, {"Motto", "Grow"}}).dump());
}

TEST(RegionStats, EachRegionHasItsOwnGenerator) {
  const Json planet = J(R"({"stats": {"region": [
      {"label": "Population", "type": "population"},
      {"label": "Sectors", "type": "sectors"},
      {"label": "Roll", "type": "number", "range": [0, 1000000000]},
      {"label": "Status", "type": "status", "colonized_value": "never", "choices": ["A", "B", "C", "D"]}]}})");
  const std::uint32_t seed = 0xDEADBEEF;
  for (int id : {0, 1, 7}) {
    // Replays the per-region seed: the seed xor (id + 1) * 2654435761, computed in 32 bits.
    Rng g(seed ^ (static_cast<std::uint32_t>(id + 1) * 2654435761u));
    const int roll = static_cast<int>(g.next() * 1000000001);
    const char* status[] = {"A", "B", "C", "D"};
    // Population 1234567 renders as "1.2M". colonized_value is unused because the region is not
    // colonized, so status draws from its choices.
    const Json stats = region_stats(planet, seed, id, "R", 1234567, 5);
    EXPECT_EQ(stats.dump(), Json({{"Population", "1.2M"}, {"Sectors", 5}, {"Roll", roll},
                                  {"Status", status[static_cast<int>(g.next() * 4)]}})
                                .dump())
        << id;
  }
}

/*
 * Pins down the JSON layering rules: which keys count as comments, how deep_merge combines a base
 * with an overlay, and how effective_planet, effective_galaxy and effective_system stack files
 * over built-in defaults. Each test builds values with the J helper and compares merged results
 * with expected JSON, sometimes as dumped text so that key order is checked too. The planet cases
 * also fix the moon adjustments that hang on a parent key set in the planet file itself.
 */
#include <gtest/gtest.h>

#include "vesko/merge.hpp"

using namespace vesko;

namespace {
// Shorthand so every case can be written as JSON text; parse_json does the work.
Json J(const char* text) { return parse_json(text); }
}  // namespace

TEST(CommentKey, NoteSuffixAndComment) {
  struct Case {
    const char* key;
    bool comment;
  };
  // Accepted are the exact key _comment and any key ending in _note, _note itself included; bare
  // words, the plural _notes, a longer word like notebook and the empty key are rejected.
  const Case cases[] = {{"_comment", true}, {"_note", true},        {"regions_note", true},
                        {"_raster_note", true}, {"note", false},   {"_notes", false},
                        {"comment", false},  {"notebook", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_comment_key(c.key), c.comment) << c.key;
}

TEST(DeepMerge, NonObjectOverlayLeavesTheBase) {
  Json base = J(R"({"a": 1, "b": {"c": 2}})");
  for (const char* overlay : {"null", "[1,2]", "\"text\"", "5", "true"})
    EXPECT_EQ(deep_merge(base, J(overlay)), base) << overlay;
  // A default-constructed Json is also no overlay, so the factory defaults come back unchanged.
  EXPECT_EQ(deep_merge(planet_defaults(), Json()), planet_defaults());
}

TEST(DeepMerge, ObjectsMergeKeyByKeyAndEverythingElseReplaces) {
  struct Case {
    const char* base;
    const char* overlay;
    const char* expected;
  };
  const Case cases[] = {
      // Comment keys vanish at every merged level.
      {R"({"colors": {"land": [1,1,1]}})", R"({"colors": {"_note": "x", "ocean": [1,2,3]}})",
       R"({"colors": {"land": [1,1,1], "ocean": [1,2,3]}})"},
      {R"({"a": 1})", R"({"regions_note": "..."})", R"({"a": 1})"},
      // Lists replace whole.
      {R"({"stats": {"sector": [1,2,3]}})", R"({"stats": {"sector": [9]}})", R"({"stats": {"sector": [9]}})"},
      // Null replaces; an object over a non-object is taken as it is.
      {R"({"seed": 5, "pos": null})", R"({"seed": null, "pos": {"x": 1}})", R"({"seed": null, "pos": {"x": 1}})"},
      // An object over a list replaces it.
      {R"({"a": [1]})", R"({"a": {"b": 1}})", R"({"a": {"b": 1}})"},
      // New keys append in the overlay's order; base order kept.
      {R"({"z": 1, "a": 2})", R"({"m": 3, "a": 4})", R"({"z": 1, "a": 4, "m": 3})"},
      // A comment key inside a list entry stays (lists are not merged).
      {R"({})", R"({"regions": [{"name": "A", "_note": "kept"}]})", R"({"regions": [{"name": "A", "_note": "kept"}]})"},
      // Comment keys inside map-like settings are dropped too.
      {R"({"region_size_bias": {}})", R"({"region_size_bias": {"North": 2, "North_note": "x"}})",
       R"({"region_size_bias": {"North": 2}})"},
      // A comment key in a new nested object is copied as written (not a merged level).
      {R"({})", R"({"fresh": {"_comment": "x"}})", R"({"fresh": {"_comment": "x"}})"},
  };
  for (const auto& c : cases) {
    Json got = deep_merge(J(c.base), J(c.overlay));
    // Comparing dumped text rather than values makes key order part of the check, which the z, a,
    // m case relies on: base keys keep their places and new keys follow in overlay order.
    EXPECT_EQ(got.dump(), J(c.expected).dump()) << c.overlay;
  }
}

TEST(DeepMerge, DefaultsAreNeverModified) {
  Json before = planet_defaults();
  Json merged = deep_merge(planet_defaults(), J(R"({"orbit": {"radius": 3}, "colors": {"land": [1,2,3]}})"));
  // A fresh planet_defaults() after the merge must still equal the earlier copy, so the merge may
  // not write into the defaults it was handed; speed 6 shows an untouched sibling surviving next
  // to the overridden radius.
  EXPECT_EQ(planet_defaults(), before);
  EXPECT_EQ(merged["orbit"]["radius"], 3);
  EXPECT_EQ(merged["orbit"]["speed"], 6);
}

TEST(EffectivePlanet, LayersFileOverPresetOverDefaults) {
  Json preset = J(R"({"population": {"colonized": [0, 0]}, "orbit": {"speed": 2}, "colors": {"ocean": [1,1,1]}})");
  Json file = J(R"({"biome": "toxic", "colors": {"land": [2,2,2]}, "orbit": {"radius": 99}})");
  // Three layers: colonized and speed come from the preset, wild and size from the defaults,
  // radius and biome from the file; colors lists ocean before land because the preset added it
  // first.
  Json p = effective_planet(&file, &preset);
  EXPECT_EQ(p["population"]["colonized"], J("[0,0]"));
  EXPECT_EQ(p["population"]["wild"], J("[1,40]"));
  EXPECT_EQ(p["orbit"], J(R"({"radius": 99, "speed": 2})"));
  EXPECT_EQ(p["colors"], J(R"({"ocean": [1,1,1], "land": [2,2,2]})"));
  EXPECT_EQ(p["biome"], "toxic");
  EXPECT_EQ(p["size"], 1);
}

TEST(EffectivePlanet, MoonFixUps) {
  Json preset = J(R"({"orbit": {"radius": 300, "speed": 3}})");
  struct Case {
    const char* file;
    const char* orbit;
    const char* size;
  };
  // With a parent set in the file, missing orbit values become radius 70 and speed 18 instead of
  // the preset's 300 and 3, and size becomes 0.3 unless the file has a size key at all; values the
  // file writes itself, such as radius 90 or speed 4, are kept.
  const Case cases[] = {
      {R"({"parent": "kel", "orbit": {"radius": 90}})", R"({"radius": 90, "speed": 18})", "0.3"},
      {R"({"parent": "kel"})", R"({"radius": 70, "speed": 18})", "0.3"},
      {R"({"parent": "kel", "orbit": {"speed": 4}, "size": 2})", R"({"radius": 70, "speed": 4})", "2"},
      // The key exists, so null stays null.
      {R"({"parent": "kel", "size": null})", R"({"radius": 70, "speed": 18})", "null"},
      // Parent that names no sibling still counts here (checked on the file).
      {R"({"parent": "nobody"})", R"({"radius": 70, "speed": 18})", "0.3"},
      // Not set: null, false, 0 or empty text.
      {R"({"parent": null})", R"({"radius": 300, "speed": 3})", "1"},
      {R"({"parent": ""})", R"({"radius": 300, "speed": 3})", "1"},
      {R"({"parent": 0})", R"({"radius": 300, "speed": 3})", "1"},
      {R"({"parent": false})", R"({"radius": 300, "speed": 3})", "1"},
  };
  for (const auto& c : cases) {
    Json file = J(c.file);
    Json p = effective_planet(&file, &preset);
    EXPECT_EQ(p["orbit"], J(c.orbit)) << c.file;
    EXPECT_EQ(p["size"], J(c.size)) << c.file;
  }
}

TEST(EffectivePlanet, AbsentOrNonObjectFilesCountAsNothing) {
  Json list = J("[1,2]");
  EXPECT_EQ(effective_planet(nullptr, nullptr), planet_defaults());
  EXPECT_EQ(effective_planet(&list, &list), planet_defaults());
  EXPECT_EQ(planet_biome_name(nullptr), "rocky");
  Json named = J(R"({"biome": "frozen"})");
  EXPECT_EQ(planet_biome_name(&named), "frozen");
}

TEST(EffectivePlanet, NullMountainRangesReplacesThePresetCount) {
  Json preset = J(R"({"generation": {"mountain_ranges": [8, 13], "vegetation": 0.1}})");
  Json file = J(R"({"generation": {"mountain_ranges": null}})");
  Json p = effective_planet(&file, &preset);
  EXPECT_TRUE(p["generation"]["mountain_ranges"].is_null());
  EXPECT_EQ(p["generation"]["vegetation"], 0.1);
}

TEST(EffectiveGalaxyAndSystem, OneMergeWithTheDefaults) {
  Json galaxy = J(R"({"galaxy_shape": {"layout_seed": 3}, "_comment": "x"})");
  Json g = effective_galaxy(&galaxy);
  EXPECT_EQ(g["galaxy_shape"]["layout_seed"], 3);
  EXPECT_EQ(g["galaxy_shape"]["lumpiness"], 0.15);
  EXPECT_FALSE(g.contains("_comment"));
  EXPECT_EQ(effective_system(nullptr), system_defaults());
  Json sys = J(R"({"etheridges": []})");
  EXPECT_EQ(effective_system(&sys)["etheridge"]["name"], "Etheridge Point");
}

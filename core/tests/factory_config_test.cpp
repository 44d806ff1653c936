// Checks of the factory config tree shipped in config/: the file list, the
// shape of the galaxy, and the preset values every planet inherits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Every path the tests read is joined onto this root, which comes from the VESKO_CONFIG_DIR macro
// defined at build time; relative names such as "biomes/desert.json" resolve against it.
const fs::path kRoot{VESKO_CONFIG_DIR};

// One name per biome preset. BodiesCarryTheKeysTheViewerAndEditorRead rejects a planet whose biome
// is not listed here, and kBiomeCases below has one row for each name.
const std::vector<std::string> kBiomes = {"desert",     "frozen",  "gaseous", "habitable", "highland",
                                          "industrial", "oceanic", "rocky",   "toxic",     "volcanic"};

// Binary mode keeps line endings byte for byte, which the layout test depends on. A missing file
// gives an empty string rather than an error, and load then turns that into a discarded value.
std::string readText(const std::string& rel) {
  std::ifstream in(kRoot / rel, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Missing keys read as null: the const operator[] of the JSON library asserts instead.
const Json& at(const Json& j) { return j; }

// Takes one key per argument and walks down level by level. As soon as a level is not an object or
// lacks the key, it returns a shared static null. For example, at(f, "orbit", "radius") on a body
// without "orbit" yields null, so the is_number checks that follow fail cleanly instead of
// aborting.
template <typename... Rest>
const Json& at(const Json& j, const std::string& key, const Rest&... rest) {
  // A function-local static keeps the returned reference valid after the call returns; each
  // template instantiation has its own.
  static const Json missing;
  if (!j.is_object()) return missing;
  const auto it = j.find(key);
  return it == j.end() ? missing : at(*it, rest...);
}

// Index into a list; null when out of range.
const Json& item(const Json& list, std::size_t i) {
  // Uses the same static null as at, so item(...) can be chained into at(...) safely on a short
  // list or on a value that is not an array.
  static const Json missing;
  return list.is_array() && i < list.size() ? list[i] : missing;
}

// Strings come back without quotes. Any other value, including null, is rendered as its JSON text,
// so a non-string manifest entry still yields a name that can be compared.
std::string text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A discarded value when the file is missing or not JSON.
Json load(const std::string& rel) { return Json::parse(readText(rel), nullptr, false); }

// Order-insensitive comparison with an expectation written as JSON text.
bool sameJson(const Json& actual, const char* expected) {
  // Both sides are reparsed into nlohmann::json, whose objects are key-sorted maps. Key order in
  // the file therefore does not matter, while array order still does.
  return nlohmann::json::parse(actual.dump()) == nlohmann::json::parse(expected);
}

// Keys named "_comment" or ending in "_note" are annotations. The key whitelists and value-type
// checks below skip them. The size guard keeps compare in range for keys shorter than five
// characters.
bool isCommentKey(const std::string& key) {
  return key == "_comment" || (key.size() >= 5 && key.compare(key.size() - 5, 5, "_note") == 0);
}

// Accepts an RGB triple: exactly three integers, each in 0..255. A float such as 12.0 fails,
// because is_number_integer is tested before the range.
bool isColour(const Json& v) {
  return v.is_array() && v.size() == 3 &&
         std::all_of(v.begin(), v.end(), [](const Json& c) { return c.is_number_integer() && c >= 0 && c <= 255; });
}

// Accepts a normalised point: two numbers, integer or floating, each within 0..1 inclusive.
bool isAnchor(const Json& v) {
  return v.is_array() && v.size() == 2 &&
         std::all_of(v.begin(), v.end(), [](const Json& c) { return c.is_number() && c >= 0.0 && c <= 1.0; });
}

// Recurses through kRoot and keeps regular .json files as forward-slash paths relative to the
// root. The result is sorted so it can go straight into std::set_difference. manifest.json is left
// out because the manifest does not list itself.
std::vector<std::string> jsonFilesOnDisk() {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::string rel = entry.path().lexically_relative(kRoot).generic_string();
    if (rel != "manifest.json") files.push_back(rel);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Returns the manifest's "files" entries in file order. The list is empty when the manifest is
// missing, unparsable or has no "files" array, so FactoryTree then finds nothing instead of
// throwing.
std::vector<std::string> manifestFiles() {
  std::vector<std::string> files;
  const Json manifest = load("manifest.json");
  if (!at(manifest, "files").is_array()) return files;
  for (const auto& f : at(manifest, "files")) files.push_back(text(f));
  return files;
}

TEST(FactoryManifest, ListsExactlyTheJsonFilesOnDiskInByteOrder) {
  const Json manifest = load("manifest.json");
  ASSERT_TRUE(manifest.is_object());
  ASSERT_EQ(manifest.size(), 1u) << "the manifest holds only `files`";
  ASSERT_TRUE(at(manifest, "files").is_array());
  for (const auto& f : at(manifest, "files")) EXPECT_TRUE(f.is_string()) << f.dump();

  const std::vector<std::string> listed = manifestFiles();
  // manifestFiles does not sort its result, so this check is what makes the set_difference calls
  // below valid. Sorting std::string compares bytes, which gives the byte order the test name asks
  // for.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  // On a sorted list equal entries sit next to each other, so adjacent_find catches any duplicate.
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "duplicate entry";
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "manifest.json"), 0);
  // The count is fixed, so adding or removing a config file also means updating this number.
  EXPECT_EQ(listed.size(), 73u);

  const std::vector<std::string> onDisk = jsonFilesOnDisk();
  std::vector<std::string> missing, stale;
  // Takes the difference in both directions: files on disk that are unlisted, and listed names
  // with no file behind them. Each one is reported as its own failure, so a single run shows them
  // all.
  std::set_difference(onDisk.begin(), onDisk.end(), listed.begin(), listed.end(), std::back_inserter(missing));
  std::set_difference(listed.begin(), listed.end(), onDisk.begin(), onDisk.end(), std::back_inserter(stale));
  for (const auto& f : missing) ADD_FAILURE() << "not in the manifest: " << f;
  for (const auto& f : stale) ADD_FAILURE() << "listed but not on disk: " << f;
}

// The editor rewrites files as two-space JSON with one trailing newline, so a
// file in any other layout would show up as a spurious diff after the first save.
TEST(FactoryFiles, AreJsonObjectsInTheEditorsLayout) {
  std::vector<std::string> files = jsonFilesOnDisk();
  // manifest.json is appended here because jsonFilesOnDisk leaves it out; this way it gets the
  // same layout check as the rest.
  files.push_back("manifest.json");
  for (const auto& rel : files) {
    SCOPED_TRACE(rel);
    const std::string content = readText(rel);
    // With exceptions off, bad text gives a discarded value instead of throwing.
    const Json value = Json::parse(content, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << "not valid JSON";
    ASSERT_TRUE(value.is_object());
    // Reserialising with a two-space indent must reproduce the file exactly. ordered_json keeps
    // the file's key order, so a mismatch can only come from whitespace, number formatting,
    // escaping or a missing final newline.
    EXPECT_EQ(content, value.dump(2) + "\n");
  }
}

TEST(FactoryGalaxy, WidensTheShellAndAddsVegetationVariants) {
  const Json g = load("galaxy.json");
  ASSERT_TRUE(g.is_object());
  // sameJson leaves key order inside each block free, but every value must match exactly.
  EXPECT_TRUE(sameJson(at(g, "galaxy_shape"),
                       R"({"shell_min_radius":1.6,"shell_max_radius":2.8,"lumpiness":0.25,"layout_seed":11})"));
  EXPECT_TRUE(
      sameJson(at(g, "vegetation_variants"),
               R"({"temperate":[82,100,80],"volcanic":[150,62,48],"frozen":[140,172,188],"toxic":[148,158,56]})"));
  EXPECT_EQ(at(g, "raster_height"), 360);
  EXPECT_EQ(at(g, "raster_width"), 720);
  ASSERT_TRUE(at(g, "colors").is_object());
  EXPECT_FALSE(at(g, "colors").contains("mark")) << "player marks keep the built-in colour";
  // Every non-comment entry under "colors" must be an RGB triple.
  for (const auto& [key, value] : at(g, "colors").items())
    if (!isCommentKey(key)) {
      EXPECT_TRUE(isColour(value)) << key;
    }
  // Only the types of camera and planet_name are checked here, not their content.
  EXPECT_TRUE(at(g, "camera").is_object());
  EXPECT_TRUE(at(g, "planet_name").is_string());
}

// Systems and bodies discovered from the manifest, the way the static source finds them.
class FactoryTree : public ::testing::Test {
 protected:
  // One planet.json: the system directory name, the planet directory name and the parsed file.
  struct Body {
    std::string system, slug;
    Json file;
  };

  // Runs once before any FactoryTree test. The heap containers it fills are shared by every test
  // in the suite and freed in TearDownTestSuite. Only paths listed in the manifest are scanned, so
  // a file that is on disk but not in the manifest is invisible to these tests.
  static void SetUpTestSuite() {
    systems_ = new std::map<std::string, Json>();
    bodies_ = new std::vector<Body>();
    // regex_match must match the whole path, and [^/]+ limits each capture to one directory level.
    // Deeper paths such as systems/a/planets/b/c/planet.json are therefore not taken.
    const std::regex systemPath(R"(systems/([^/]+)/system\.json)");
    const std::regex planetPath(R"(systems/([^/]+)/planets/([^/]+)/planet\.json)");
    for (const auto& rel : manifestFiles()) {
      std::smatch m;
      // A path can match at most one of the two patterns, since one ends in system.json and the
      // other in planet.json.
      if (std::regex_match(rel, m, systemPath)) (*systems_)[m[1]] = load(rel);
      // Bodies keep manifest order. Slugs are unique only within a system, so lookups need the
      // system and the slug together.
      if (std::regex_match(rel, m, planetPath)) bodies_->push_back({m[1], m[2], load(rel)});
    }
  }
  static void TearDownTestSuite() {
    delete systems_;
    delete bodies_;
  }

  // A linear search on both system and slug. It returns nullptr when there is no match, and that
  // nullptr is what ends the ancestor walk below.
  static const Body* find(const std::string& system, const std::string& slug) {
    for (const auto& b : *bodies_)
      if (b.system == system && b.slug == slug) return &b;
    return nullptr;
  }

  // The pointers keep the data alive for the whole suite rather than for each fixture instance,
  // which gtest creates fresh for every test.
  static std::map<std::string, Json>* systems_;
  static std::vector<Body>* bodies_;
};

std::map<std::string, Json>* FactoryTree::systems_ = nullptr;
std::vector<FactoryTree::Body>* FactoryTree::bodies_ = nullptr;

// The counts are fixed, so adding a system or a body means updating them. Slugs may use only
// lower-case letters, digits and underscores, and every body's system directory must have a
// system.json.
TEST_F(FactoryTree, HasTenSystemsAndFortyTwoBodiesWithEditorSlugs) {
  const std::regex slug("^[a-z0-9_]+$");
  EXPECT_EQ(systems_->size(), 10u);
  EXPECT_EQ(bodies_->size(), 42u);
  for (const auto& [name, file] : *systems_) EXPECT_TRUE(std::regex_match(name, slug)) << name;
  for (const auto& b : *bodies_) EXPECT_TRUE(std::regex_match(b.slug, slug)) << b.system << "/" << b.slug;
  for (const auto& b : *bodies_) EXPECT_TRUE(systems_->count(b.system)) << "planet without system.json: " << b.slug;
}

TEST_F(FactoryTree, SystemFilesSetOnlyNameStarColourAndRadius) {
  // Any other non-comment key fails the test, as does a star radius outside 4..80 inclusive.
  const std::set<std::string> allowed = {"name", "star_color", "star_radius"};
  for (const auto& [slug, file] : *systems_) {
    SCOPED_TRACE(slug);
    ASSERT_TRUE(file.is_object());
    for (const auto& [key, value] : file.items())
      if (!isCommentKey(key)) {
        EXPECT_TRUE(allowed.count(key)) << "unexpected key " << key;
      }
    EXPECT_TRUE(at(file, "name").is_string());
    EXPECT_TRUE(isColour(at(file, "star_color")));
    ASSERT_TRUE(at(file, "star_radius").is_number());
    EXPECT_GE(at(file, "star_radius").get<double>(), 4);
    EXPECT_LE(at(file, "star_radius").get<double>(), 80);
  }
}

TEST_F(FactoryTree, FiveSlugsRecurInTwoSystemsWithDifferentContent) {
  std::map<std::string, std::vector<const Body*>> bySlug;
  // Groups bodies by slug across all systems. A slug may appear at most twice, the two copies must
  // be in different systems and differ in content, and exactly five slugs may be shared.
  for (const auto& b : *bodies_) bySlug[b.slug].push_back(&b);
  int shared = 0;
  for (const auto& [slug, uses] : bySlug) {
    EXPECT_LE(uses.size(), 2u) << slug;
    if (uses.size() != 2) continue;
    ++shared;
    EXPECT_NE(uses[0]->system, uses[1]->system) << slug;
    // The whole parsed files are compared, so any single differing value is enough to pass.
    EXPECT_NE(uses[0]->file, uses[1]->file) << slug << " is a copy, not a second planet";
  }
  EXPECT_EQ(shared, 5);
}

TEST_F(FactoryTree, EveryParentIsASiblingAndChainsStayShort) {
  for (const auto& b : *bodies_) {
    // Bodies without a parent, or with an explicit null parent, are roots and are skipped.
    if (!b.file.contains("parent") || at(b.file, "parent").is_null()) continue;
    SCOPED_TRACE(b.system + "/" + b.slug);
    ASSERT_TRUE(at(b.file, "parent").is_string());
    const std::string parent = at(b.file, "parent").get<std::string>();
    EXPECT_NE(parent, b.slug);
    EXPECT_NE(find(b.system, parent), nullptr) << "parent " << parent << " is not in the same system";

    // A fourth ancestor or a cycle would cut the moon loose from its planet.
    std::set<std::string> seen = {b.slug};
    // The walk climbs while the named parent exists in the same system and stops at a body whose
    // parent is not a string. seen starts with the body itself, so a chain that loops back to it
    // is caught. Example: moon, then planet, then a root with no parent counts two ancestors.
    std::string up = parent;
    int ancestors = 0;
    while (const Body* p = find(b.system, up)) {
      // insert returns false on a repeat, so a cycle fails here, and ASSERT ends the test before
      // the loop could run forever.
      ASSERT_TRUE(seen.insert(up).second) << "parent cycle through " << up;
      ++ancestors;
      if (!at(p->file, "parent").is_string()) break;
      up = at(p->file, "parent").get<std::string>();
    }
    EXPECT_LE(ancestors, 3);
  }
}

TEST_F(FactoryTree, BodiesCarryTheKeysTheViewerAndEditorRead) {
  const std::set<std::string> costKeys = {"mountain", "road", "vegetation", "riverbank", "border_hint"};
  // The vegetation variant names are loaded once and used to check colour references on every body
  // below.
  const Json variants = at(load("galaxy.json"), "vegetation_variants");
  for (const auto& b : *bodies_) {
    SCOPED_TRACE(b.system + "/" + b.slug);
    const Json& f = b.file;
    ASSERT_TRUE(f.is_object());
    ASSERT_TRUE(at(f, "biome").is_string());
    EXPECT_NE(std::find(kBiomes.begin(), kBiomes.end(), at(f, "biome").get<std::string>()), kBiomes.end())
        << "no preset for biome " << at(f, "biome");
    EXPECT_TRUE(at(f, "name").is_string());
    EXPECT_TRUE(isColour(at(f, "dot_color")));

    ASSERT_TRUE(at(f, "orbit").is_object());
    ASSERT_TRUE(at(f, "orbit", "radius").is_number());
    ASSERT_TRUE(at(f, "orbit", "speed").is_number());
    // Orbit radius must lie in 12..700 and speed in 0..90, both bounds inclusive.
    EXPECT_GE(at(f, "orbit", "radius").get<double>(), 12);
    EXPECT_LE(at(f, "orbit", "radius").get<double>(), 700);
    EXPECT_GE(at(f, "orbit", "speed").get<double>(), 0);
    EXPECT_LE(at(f, "orbit", "speed").get<double>(), 90);

    // A planet drawn from a map must not carry "seed"; every other planet needs an integer seed.
    if (f.contains("map_image"))
      EXPECT_FALSE(f.contains("seed")) << "a mapped planet takes its seed from its slug";
    else
      EXPECT_TRUE(at(f, "seed").is_number_integer());

    ASSERT_TRUE(at(f, "terrain_costs").is_object());
    // Comment keys are not filtered here, so a "_comment" or "_note" entry would fail the
    // known-key check. Each cost must be a strictly positive number.
    for (const auto& [key, value] : at(f, "terrain_costs").items()) {
      EXPECT_TRUE(costKeys.count(key)) << "unknown terrain cost " << key;
      EXPECT_TRUE(value.is_number() && value > 0) << key;
    }
    ASSERT_TRUE(at(f, "region_size_bias").is_object());
    // Bias keys are not checked against region names here; that stricter check is done only for
    // the mapped planet.
    for (const auto& [key, value] : at(f, "region_size_bias").items())
      if (!isCommentKey(key)) {
        EXPECT_TRUE(value.is_number()) << key;
      }

    // A colour name that matches no variant is silently ignored, so catch typos here.
    ASSERT_TRUE(at(f, "colors").is_object());
    for (const auto& [key, value] : at(f, "colors").items()) {
      if (isCommentKey(key)) continue;
      // Each colour entry is either the name of a vegetation variant from galaxy.json or an RGB
      // triple.
      if (value.is_string())
        EXPECT_TRUE(variants.contains(value.get<std::string>())) << key << ": no variant " << value;
      else
        EXPECT_TRUE(isColour(value)) << key;
    }

    // station is optional. When present, it needs a boolean "present" flag and a string name.
    if (f.contains("station")) {
      EXPECT_TRUE(at(f, "station", "present").is_boolean());
      EXPECT_TRUE(at(f, "station", "name").is_string());
    }
  }
}

TEST_F(FactoryTree, OneHabitablePlanetIsDrawnFromAMapWithNamedPlaces) {
  std::vector<const Body*> mapped;
  // A map_image set to null counts as no map.
  for (const auto& b : *bodies_)
    if (b.file.contains("map_image") && !at(b.file, "map_image").is_null()) mapped.push_back(&b);
  // Exactly one body in the whole tree may be drawn from a map.
  ASSERT_EQ(mapped.size(), 1u);
  const Json& f = mapped[0]->file;
  SCOPED_TRACE(mapped[0]->system + "/" + mapped[0]->slug);

  EXPECT_EQ(at(f, "biome"), "habitable");
  EXPECT_FALSE(f.contains("seed"));
  EXPECT_TRUE(at(f, "map_image").is_string() && !at(f, "map_image").get<std::string>().empty());
  EXPECT_TRUE(at(f, "continent_span").is_object());
  EXPECT_TRUE(at(f, "sector_generation").is_object());

  // The names collected here are used below to check that every override key refers to a real
  // region or city.
  std::set<std::string> regions, cities;
  ASSERT_TRUE(at(f, "regions").is_array());
  // Requires six regions and twelve cities, each name unique and each anchor a normalised point.
  ASSERT_EQ(at(f, "regions").size(), 6u);
  for (const auto& r : at(f, "regions")) {
    ASSERT_TRUE(at(r, "name").is_string());
    EXPECT_TRUE(regions.insert(at(r, "name").get<std::string>()).second) << "duplicate region " << at(r, "name");
    EXPECT_TRUE(isAnchor(at(r, "anchor"))) << at(r, "name");
    EXPECT_TRUE(at(r, "lore").is_string()) << at(r, "name");
  }
  ASSERT_TRUE(at(f, "cities").is_array());
  ASSERT_EQ(at(f, "cities").size(), 12u);
  for (const auto& c : at(f, "cities")) {
    ASSERT_TRUE(at(c, "name").is_string());
    EXPECT_TRUE(cities.insert(at(c, "name").get<std::string>()).second) << "duplicate city " << at(c, "name");
    EXPECT_TRUE(isAnchor(at(c, "anchor"))) << at(c, "name");
  }

  // Overrides are matched by exact name; a misspelt one never applies.
  const auto namesAPlaceOrSector = [&](const std::string& key) {
    // A key matches a city by exact name, or a region by prefix. rfind(r, 0) == 0 tests whether
    // the key starts with the region name, so a key "North Reach 2" would match a region "North
    // Reach".
    if (cities.count(key)) return true;  // a city sector carries its city's name
    return std::any_of(regions.begin(), regions.end(), [&](const std::string& r) { return key.rfind(r, 0) == 0; });
  };
  ASSERT_TRUE(at(f, "region_size_bias").is_object());
  EXPECT_FALSE(at(f, "region_size_bias").empty());
  // Unlike the generic body check, each bias key here must be an exact region name, not a prefix.
  for (const auto& [key, value] : at(f, "region_size_bias").items())
    if (!isCommentKey(key)) {
      EXPECT_TRUE(regions.count(key)) << "bias for unknown region " << key;
    }

  const Json& lore = at(f, "lore_overrides");
  ASSERT_TRUE(lore.is_object());
  ASSERT_TRUE(at(lore, "extreme_threat_cities").is_array());
  EXPECT_FALSE(at(lore, "extreme_threat_cities").empty());
  for (const auto& c : at(lore, "extreme_threat_cities")) {
    EXPECT_TRUE(c.is_string() && cities.count(c.get<std::string>())) << c;
  }
  // Both maps must be non-empty objects whose non-comment keys all pass namesAPlaceOrSector.
  for (const char* map : {"sector_lore", "stat_overrides"}) {
    ASSERT_TRUE(at(lore, map).is_object()) << map;
    EXPECT_FALSE(at(lore, map).empty()) << map;
    for (const auto& [key, value] : at(lore, map).items())
      if (!isCommentKey(key)) {
        EXPECT_TRUE(namesAPlaceOrSector(key)) << map << " entry " << key;
      }
  }
  // Each stat override must also be an object.
  for (const auto& [key, value] : at(lore, "stat_overrides").items())
    if (!isCommentKey(key)) {
      EXPECT_TRUE(value.is_object()) << key;
    }
}

// Preset values as shipped; planets inherit them, so a changed number changes
// every generated world of that biome.
struct BiomeCase {
  const char* biome;
  const char* land;  // generation.land
  // Compared with generation.regions.
  int regions;
  const char* mountainRanges;  // generation.mountain_ranges; nullptr when absent
  const char* craters;         // generation.craters; nullptr when absent
  // Compared as a two-element array. The upper bound also decides whether lake_radius must exist.
  std::array<int, 2> lakes;
  int seas;  // 0 when absent
  int cities;
  std::array<int, 2> poi;
  // Compared with EXPECT_DOUBLE_EQ, so it must match to within a few ulps.
  double threatChance;
  const char* colors;      // nullptr: the galaxy colours apply
  const char* population;  // nullptr: the built-in population applies
  // Expected lengths of stats.region and stats.sector.
  std::size_t regionStats, sectorStats;
  const char* zeroLabel;  // of the Population rows; nullptr when unset
  const char* firstCity;  // nullptr: no city_names key; "": an empty list
  // Expected length of city_names; it is checked only when firstCity is not null.
  std::size_t cityNames;
};

// gtest calls this to print a parameter, so failure messages show the biome name instead of a raw
// byte dump of the struct.
void PrintTo(const BiomeCase& c, std::ostream* os) { *os << c.biome; }

// clang-format off
const BiomeCase kBiomeCases[] = {
    // biome, land, regions, mountain_ranges, craters, lakes, seas, cities, poi, threat_chance,
    // colors,
    // population, region stats, sector stats, zero label, first city name, city names
    {"desert", R"({"mode":"continent","fraction":[0.4,0.6],"chunk":6})", 5, "null", nullptr, {2, 4}, 0, 4, {3, 6}, 0.5,
     R"({"ocean":[50,90,100],"land":[206,172,108],"mountain":[150,96,62]})",
     R"({"colonized":[500,30000],"wild":[1,40]})", 4, 5, nullptr, "Oasis Nine", 6},
    {"frozen", R"({"mode":"continent","fraction":[0.35,0.55],"chunk":6})", 5, "null", nullptr, {3, 6}, 0, 6, {2, 4}, 0.6,
     R"({"ocean":[150,175,190],"land":[205,212,218],"mountain":[120,132,145],"vegetation":"frozen"})",
     R"({"colonized":[200,3000],"wild":[1,40]})", 4, 4, nullptr, "Rime Station", 10},
    {"gaseous", R"({"mode":"bands","islands":[5,9],"chunk":2})", 6, "[3,6]", nullptr, {0, 0}, 0, 0, {1, 3}, 0.8,
     R"({"ocean":[120,78,45],"land":[214,172,118],"mountain":[232,96,58],"vegetation":"temperate"})",
     R"({"colonized":[0,400],"wild":[0,0]})", 4, 4, "Uninhabited", "", 0},
    {"habitable", R"({"mode":"continent","fraction":[0.35,0.5],"chunk":6})", 5, "null", nullptr, {3, 6}, 0, 6, {2, 4}, 0.4,
     nullptr,
     nullptr, 4, 5, nullptr, nullptr, 0},
    {"highland", R"({"mode":"continent","fraction":[0.55,0.75],"chunk":6})", 5, "[8,13]", nullptr, {3, 6}, 0, 5, {2, 5}, 0.4,
     R"({"ocean":[70,90,105],"land":[150,156,138],"mountain":[188,190,196]})",
     R"({"colonized":[500,30000],"wild":[1,40]})", 4, 5, nullptr, "High Pass", 7},
    {"industrial", R"({"mode":"continent","fraction":[0.2,0.34],"chunk":6})", 6, "null", nullptr, {7, 12}, 3, 12, {0, 0}, 0,
     R"({"ocean":[40,46,58],"land":[140,132,108],"mountain":[80,74,60]})",
     R"({"colonized":[200000,4000000],"wild":[1000,90000]})", 4, 4, nullptr, "Foundry Prime", 12},
    {"oceanic", R"({"mode":"archipelago","islands":[12,22],"island_radius":[10,32],"chunk":3})", 5, "2", nullptr, {0, 0}, 0, 8, {2, 4}, 0.4,
     R"({"ocean":[30,60,82],"land":[176,168,120],"mountain":[110,100,82]})",
     R"({"colonized":[1000,90000],"wild":[1,40]})", 4, 5, nullptr, "Tide Harbor", 10},
    {"rocky", R"({"mode":"whole","chunk":6})", 5, "null", "[14,22]", {0, 0}, 0, 0, {0, 0}, 0,
     R"({"ocean":[24,24,30],"land":[120,122,130],"mountain":[70,70,78]})",
     R"({"colonized":[0,0],"wild":[0,0]})", 4, 5, nullptr, nullptr, 0},
    {"toxic", R"({"mode":"continent","fraction":[0.3,0.48],"chunk":6})", 5, "null", nullptr, {5, 9}, 0, 4, {3, 6}, 0.85,
     R"({"ocean":[58,64,40],"land":[90,86,58],"mountain":[70,66,50],"vegetation":"toxic"})",
     R"({"colonized":[200,20000],"wild":[1,40]})", 4, 5, nullptr, "Sealed Outpost", 6},
    {"volcanic", R"({"mode":"whole","chunk":6})", 5, "null", "[16,26]", {4, 8}, 0, 0, {3, 6}, 0.9,
     R"({"ocean":[168,66,28],"land":[58,48,46],"mountain":[40,32,30],"vegetation":"volcanic"})",
     R"({"colonized":[0,0],"wild":[0,0]})", 4, 5, nullptr, nullptr, 0},
};
// clang-format on

class FactoryBiome : public ::testing::TestWithParam<BiomeCase> {};

TEST_P(FactoryBiome, MatchesThePresetTable) {
  const BiomeCase& c = GetParam();
  // Checks biomes/<biome>.json against its row. String fields in the row are JSON text compared
  // through sameJson, and a null pointer means the key must be absent.
  const Json preset = load(std::string("biomes/") + c.biome + ".json");
  ASSERT_TRUE(preset.is_object());
  const Json& gen = at(preset, "generation");
  ASSERT_TRUE(gen.is_object());

  EXPECT_TRUE(sameJson(at(gen, "land"), c.land)) << at(gen, "land").dump();
  EXPECT_EQ(at(gen, "regions"), c.regions);
  // In a row, the string "null" means the key is present with a null value, whereas nullptr would
  // require the key to be missing.
  if (c.mountainRanges)
    EXPECT_TRUE(gen.contains("mountain_ranges") && sameJson(at(gen, "mountain_ranges"), c.mountainRanges));
  else
    EXPECT_FALSE(gen.contains("mountain_ranges"));
  // craters and crater_radius go together. When craters are expected, the radius must be [4,13] in
  // every preset.
  if (c.craters) {
    EXPECT_TRUE(sameJson(at(gen, "craters"), c.craters)) << at(gen, "craters").dump();
    EXPECT_TRUE(sameJson(at(gen, "crater_radius"), "[4,13]"));
  } else {
    EXPECT_FALSE(gen.contains("craters") || gen.contains("crater_radius"));
  }
  // Json(c.lakes) turns the std::array into a two-element JSON array. lake_radius must exist
  // exactly when the upper lake count is above zero: desert {2,4} needs it, gaseous {0,0} must not
  // have it.
  EXPECT_EQ(at(gen, "lakes"), Json(c.lakes));
  EXPECT_EQ(gen.contains("lake_radius"), c.lakes[1] > 0) << "lake_radius goes with lakes";
  // A seas value of 0 means both seas and sea_radius must be absent. Otherwise sea_radius must be
  // [11,20], as for industrial with 3 seas.
  if (c.seas) {
    EXPECT_EQ(at(gen, "seas"), c.seas);
    EXPECT_TRUE(sameJson(at(gen, "sea_radius"), "[11,20]"));
  } else {
    EXPECT_FALSE(gen.contains("seas") || gen.contains("sea_radius"));
  }
  EXPECT_EQ(at(gen, "cities"), c.cities);
  EXPECT_EQ(at(gen, "poi"), Json(c.poi));
  ASSERT_TRUE(at(gen, "threat_chance").is_number());
  EXPECT_DOUBLE_EQ(at(gen, "threat_chance").get<double>(), c.threatChance);

  if (c.colors)
    EXPECT_TRUE(preset.contains("colors") && sameJson(at(preset, "colors"), c.colors)) << at(preset, "colors").dump();
  else
    EXPECT_FALSE(preset.contains("colors"));
  if (c.population)
    EXPECT_TRUE(preset.contains("population") && sameJson(at(preset, "population"), c.population));
  else
    EXPECT_FALSE(preset.contains("population"));

  // A null firstCity means no city_names key. "" with cityNames 0 means an empty array, as for
  // gaseous. Otherwise the list length and its first entry are checked.
  if (!c.firstCity) {
    EXPECT_FALSE(gen.contains("city_names"));
  } else {
    ASSERT_TRUE(at(gen, "city_names").is_array());
    EXPECT_EQ(at(gen, "city_names").size(), c.cityNames);
    // item would return null on an empty list, so the guard avoids comparing null with firstCity.
    if (c.cityNames > 0) {
      EXPECT_EQ(item(at(gen, "city_names"), 0), c.firstCity);
    }
  }

  const Json& stats = at(preset, "stats");
  ASSERT_TRUE(stats.is_object());
  ASSERT_TRUE(at(stats, "region").is_array());
  ASSERT_TRUE(at(stats, "sector").is_array());
  EXPECT_EQ(at(stats, "region").size(), c.regionStats);
  EXPECT_EQ(at(stats, "sector").size(), c.sectorStats);
  // Both lists must open with a population row. zero_label must match when the row sets one and be
  // absent otherwise; only gaseous sets it.
  for (const char* list : {"region", "sector"}) {
    const Json& first = item(at(stats, list), 0);
    EXPECT_EQ(at(first, "type"), "population") << list << " lists open with the headcount";
    if (c.zeroLabel)
      EXPECT_EQ(at(first, "zero_label"), c.zeroLabel) << list;
    else
      EXPECT_FALSE(first.contains("zero_label")) << list;
  }
}

// Shape of every stat definition: a row whose type or fields are wrong is
// dropped without a word when the planet model evaluates it.
TEST_P(FactoryBiome, StatDefinitionsAreWellFormed) {
  // Types in picked need a non-empty array of string choices. On top of that, fixed needs a string
  // value and status a string colonized_value.
  const std::set<std::string> picked = {"choice", "threat", "status"};
  const std::set<std::string> known = {"population", "sectors", "fixed", "number", "threat", "status", "choice"};
  const Json preset = load(std::string("biomes/") + GetParam().biome + ".json");
  ASSERT_TRUE(at(preset, "stats").is_object());
  for (const char* list : {"region", "sector"}) {
    ASSERT_TRUE(at(preset, "stats", list).is_array()) << list;
    std::set<std::string> labels;
    for (const auto& def : at(preset, "stats", list)) {
      ASSERT_TRUE(at(def, "label").is_string()) << def.dump();
      const std::string label = at(def, "label").get<std::string>();
      SCOPED_TRACE(std::string(list) + ": " + label);
      // A label must be unique within one list, but the same label may appear in both the region
      // and sector lists.
      EXPECT_TRUE(labels.insert(label).second) << "label used twice";
      ASSERT_TRUE(at(def, "type").is_string());
      const std::string type = at(def, "type").get<std::string>();
      EXPECT_TRUE(known.count(type)) << type;
      if (picked.count(type)) {
        ASSERT_TRUE(at(def, "choices").is_array());
        EXPECT_FALSE(at(def, "choices").empty());
        for (const auto& choice : at(def, "choices")) EXPECT_TRUE(choice.is_string());
      }
      if (type == "fixed") {
        EXPECT_TRUE(at(def, "value").is_string());
      }
      if (type == "status") {
        EXPECT_TRUE(at(def, "colonized_value").is_string());
      }
    }
  }
}

// The name generator gives each instance its biome name, e.g.
// Presets/FactoryBiome.MatchesThePresetTable/desert.
INSTANTIATE_TEST_SUITE_P(Presets, FactoryBiome, ::testing::ValuesIn(kBiomeCases),
                         [](const ::testing::TestParamInfo<BiomeCase>& info) { return std::string(info.param.biome); });

// Pins the exact labels and order of habitable's stat rows, the export choices and the whole
// Status row.
TEST(FactoryBiomes, HabitableKeepsTheBuiltInStatRows) {
  const Json stats = at(load("biomes/habitable.json"), "stats");
  std::vector<std::string> region, sector;
  for (const auto& d : at(stats, "region")) region.push_back(text(at(d, "label")));
  for (const auto& d : at(stats, "sector")) sector.push_back(text(at(d, "label")));
  EXPECT_EQ(region, (std::vector<std::string>{"Population", "Sectors", "Primary export", "Threat level"}));
  EXPECT_EQ(sector, (std::vector<std::string>{"Population", "Garrison", "Terrain", "Status", "Threat level"}));
  // Index 2 of region is the Primary export row, and index 3 of sector is the Status row.
  EXPECT_TRUE(sameJson(at(item(at(stats, "region"), 2), "choices"),
                       R"(["Helium-3","Silicate ore","Cultured protein","Rare alloys","Data crystal"])"));
  EXPECT_TRUE(sameJson(item(at(stats, "sector"), 3), R"({"label":"Status","type":"status","colonized_value":"Colonized",
                                               "choices":["Outpost","Uncharted survey","Autonomous zone"]})"));
}

// One row per file in planet_templates/. size is set only when the template must carry a size key.
struct TemplateCase {
  const char* biome;
  const char* name;
  double radius, speed;
  std::array<int, 3> dot;
  std::optional<double> size;
};

// clang-format off
const TemplateCase kTemplateCases[] = {
    {"desert", "Karrathis", 145, 6.8, {210, 170, 100}, std::nullopt},
    {"frozen", "Rimehollow", 150, 6, {205, 212, 218}, std::nullopt},
    {"gaseous", "Kolgrath", 340, 2, {214, 172, 118}, 11},
    {"habitable", "New World", 150, 6, {120, 170, 120}, std::nullopt},
    {"highland", "Vosgard", 155, 6.2, {140, 150, 140}, std::nullopt},
    {"industrial", "Praxis", 140, 7, {140, 132, 108}, std::nullopt},
    {"oceanic", "Tidessa", 130, 7.5, {90, 150, 190}, std::nullopt},
    {"rocky", "Kaldera", 150, 6, {120, 122, 130}, std::nullopt},
    {"toxic", "Fenmire", 150, 6.5, {150, 170, 60}, std::nullopt},
    {"volcanic", "Ashgrave", 160, 6, {200, 90, 60}, std::nullopt},
};
// clang-format on

TEST(FactoryTemplates, MatchTheTemplateTable) {
  // Non-comment keys are limited to this set. Every template must have seed 1 and an empty lore
  // string.
  const std::set<std::string> allowed = {"biome", "name", "orbit", "dot_color", "seed", "lore", "size"};
  for (const auto& c : kTemplateCases) {
    SCOPED_TRACE(c.biome);
    const Json t = load(std::string("planet_templates/") + c.biome + ".json");
    ASSERT_TRUE(t.is_object());
    for (const auto& [key, value] : t.items())
      if (!isCommentKey(key)) {
        EXPECT_TRUE(allowed.count(key)) << "unexpected key " << key;
      }
    EXPECT_EQ(at(t, "biome"), c.biome);
    EXPECT_EQ(at(t, "name"), c.name);
    ASSERT_TRUE(at(t, "orbit", "radius").is_number());
    ASSERT_TRUE(at(t, "orbit", "speed").is_number());
    EXPECT_DOUBLE_EQ(at(t, "orbit", "radius").get<double>(), c.radius);
    EXPECT_DOUBLE_EQ(at(t, "orbit", "speed").get<double>(), c.speed);
    // Json(c.dot) builds a three-element integer array, so the dot colour must match element by
    // element.
    EXPECT_EQ(at(t, "dot_color"), Json(c.dot));
    EXPECT_EQ(at(t, "seed"), 1);
    EXPECT_EQ(at(t, "lore"), "");
    // Only the gaseous row sets a size, 11; all others require the key to be absent.
    if (c.size) {
      ASSERT_TRUE(at(t, "size").is_number());
      EXPECT_DOUBLE_EQ(at(t, "size").get<double>(), *c.size);
    } else {
      EXPECT_FALSE(t.contains("size"));
    }
  }
}

}  // namespace

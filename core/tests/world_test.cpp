/*
 * Tests how the world model is built from a config tree: slug discovery under a prefix, parent
 * validation among sibling planets, random placement in a shell, system and planet records with
 * their defaults, the planet tree walk, biome layering of full planet records, and the exchange
 * form. Trees are given as paths plus JSON text, so a file given no text is listed but unreadable.
 */
#include <gtest/gtest.h>

#include "vesko/world.hpp"

using namespace vesko;

namespace {

Json J(const char* text) { return parse_json(text); }

// A small tree: paths plus the contents of the JSON files among them.
ConfigFiles tree(std::vector<std::pair<std::string, const char*>> files) {
  ConfigFiles out;
  for (auto& [path, content] : files) {
    out.paths.push_back(path);
    // A null content leaves the path listed with no parsed entry, which the tests use for images
    // and unreadable files.
    if (content) out.contents.emplace(path, J(content));
  }
  return out;
}

std::string planet(const std::string& system, const std::string& slug) { return planet_path(system, slug); }

}  // namespace

TEST(ListSlugs, NeedsAPathBelowTheSlug) {
  std::vector<std::string> paths{"systems/x/map.png",       "systems/readme.json",
                                 "systems/b/system.json",   "systems/a/planets/p/planet.json",
                                 "systemsX/c/system.json",  "galaxy.json",
                                 "systems/a/system.json"};
  // A slug counts only when some path continues below it: readme.json sits at the slug level,
  // systemsX fails the prefix, and x counts through map.png alone. Slugs come out sorted, each
  // once, though a appears twice.
  EXPECT_EQ(list_slugs(paths, "systems/"), (std::vector<std::string>{"a", "b", "x"}));
  EXPECT_EQ(list_slugs(paths, "systems/a/planets/"), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(list_slugs({}, "systems/").empty());
}

TEST(ParentMap, ValidatesSiblingsCyclesAndDepth) {
  struct Case {
    const char* name;
    std::vector<std::string> slugs;
    std::vector<const char*> raw;  // JSON text of each parent value, nullptr for absent
    std::vector<const char*> expected;  // nullptr for no parent
  };
  // In the fourth-ancestor case d's chain runs c, b, a, z, one too many, so d alone loses its
  // parent; in both cycles the first slug in order, a, gives up its parent, which breaks the loop.
  const Case cases[] = {
      {"cycle of two: the first in order loses its parent", {"a", "b"}, {"\"b\"", "\"a\""}, {nullptr, "a"}},
      {"chain of three ancestors is kept", {"a", "b", "c", "d"}, {nullptr, "\"a\"", "\"b\"", "\"c\""},
       {nullptr, "a", "b", "c"}},
      {"a fourth ancestor cuts the deepest loose", {"a", "b", "c", "d", "z"},
       {"\"z\"", "\"a\"", "\"b\"", "\"c\"", nullptr}, {"z", "a", "b", nullptr, nullptr}},
      {"self, unknown and non-text parents are absent", {"a", "b", "c", "d"},
       {"\"a\"", "\"nobody\"", "5", "null"}, {nullptr, nullptr, nullptr, nullptr}},
      {"cycle of three", {"a", "b", "c"}, {"\"c\"", "\"a\"", "\"b\""}, {nullptr, "a", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<Json> values;
    values.reserve(c.raw.size());
    // Absent parents still get a placeholder Json so values lines up with slugs; raw passes
    // nullptr for them, keeping a JSON null apart from absence.
    for (auto r : c.raw) values.push_back(r ? J(r) : Json());
    std::vector<const Json*> raw;
    // Pointers are taken only after values is complete, so no later push_back can move the
    // elements under them.
    for (std::size_t i = 0; i < values.size(); ++i) raw.push_back(c.raw[i] ? &values[i] : nullptr);
    auto got = parent_map(c.slugs, raw);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // In the no-parent branch the streamed *got[i] is only evaluated if the expectation fails,
      // that is when a parent was kept.
      if (c.expected[i])
        EXPECT_EQ(got[i].value_or("<none>"), c.expected[i]) << c.name << " slug " << c.slugs[i];
      else
        EXPECT_FALSE(got[i].has_value()) << c.name << " slug " << c.slugs[i] << " kept " << *got[i];
    }
  }
}

TEST(ShellPoint, TwentySevenDrawsAndRadiusWithinTheShell) {
  Rng g(11), counted(11);
  for (int i = 0; i < 20; ++i) {
    auto p = shell_point(g, 1.6, 2.8, 0.25);
    double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_GE(r, 1.6 - 1e-12);
    EXPECT_LE(r, 2.8 + 1e-12);
    // A twin generator with the same seed advanced 27 times must match, so each shell_point call
    // consumes exactly 27 draws whatever point it returns.
    for (int k = 0; k < 27; ++k) counted.next();
    EXPECT_EQ(g.state, counted.state);
  }
  Rng flat(3);
  // With the last argument at zero the radius is the shell's middle, (1.0 + 2.0) / 2 = 1.5.
  auto p = shell_point(flat, 1.0, 2.0, 0.0);
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.5, 1e-12) << "no lumpiness: mid-shell";
}

TEST(BuildWorld, PinningOneSystemMovesNoOther) {
  std::vector<std::pair<std::string, const char*>> files{
      {"galaxy.json", R"({"galaxy_shape": {"layout_seed": 5}})"},
      {"systems/a/system.json", "{}"}, {"systems/b/system.json", "{}"}, {"systems/c/system.json", "{}"},
      {"systems/d/system.json", "{}"}, {"systems/e/system.json", "{}"}};
  auto loose = build_world(tree(files));
  // files[3] is systems/c/system.json; an explicit pos pins c, and every other system must land
  // exactly where it did unpinned.
  files[3].second = R"({"pos": [1, 2, 3]})";
  auto pinned = build_world(tree(files));
  ASSERT_EQ(pinned.systems.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    if (pinned.systems[i].slug == "c")
      EXPECT_EQ(pinned.systems[i].pos, J("[1,2,3]"));
    else
      EXPECT_EQ(pinned.systems[i].pos, loose.systems[i].pos) << pinned.systems[i].slug;
  }
  EXPECT_EQ(to_json(build_world(tree(files))).dump(), to_json(pinned).dump()) << "same input, same world";
}

TEST(BuildWorld, TheLayoutSeedReshuffles) {
  auto a = build_world(tree({{"systems/a/system.json", "{}"}}));
  // Without galaxy.json the layout uses a default seed, which must place a differently from seed
  // 12.
  auto b = build_world(tree({{"galaxy.json", R"({"galaxy_shape": {"layout_seed": 12}})"}, {"systems/a/system.json", "{}"}}));
  EXPECT_NE(a.systems[0].pos, b.systems[0].pos);
}

TEST(BuildWorld, SystemRecordsAndPlanetInfo) {
  auto world = build_world(tree({
      {"systems/x/map.png", nullptr},
      {"systems/kel_prime/system.json", R"({"name": "Kel", "star_color": [1,2,3]})"},
      {"systems/kel_prime/planets/only_picture/map.png", nullptr},
      {planet("kel_prime", "aster"), R"({"name": null, "dot_color": [9,9,9], "biome": "frozen",
                                         "station": {"present": true, "name": ""}})"},
      {planet("kel_prime", "brin"), R"({"name": "Brin", "parent": "aster", "station": {"present": true, "name": "Dock"}})"},
      {planet("kel_prime", "broken"), nullptr},
      {"systems/blank/system.json", R"({"name": "", "color": [4,5,6]})"},
  }));
  EXPECT_EQ(world.name, "Local Galaxy");
  ASSERT_EQ(world.systems.size(), 3u);
  // Systems come sorted by slug: blank, kel_prime, then x, which exists only through map.png.
  const auto& blank = world.systems[0];
  EXPECT_EQ(blank.slug, "blank");
  EXPECT_EQ(blank.name, "") << "an empty name stays empty";
  EXPECT_EQ(blank.color, J("[4,5,6]"));

  const auto& kel = world.systems[1];
  EXPECT_EQ(kel.name, "Kel");
  EXPECT_EQ(kel.color, J("[1,2,3]")) << "no color: the star colour";
  // Planet slugs include folders holding only an image or an unreadable planet.json, in sorted
  // order.
  EXPECT_EQ(kel.planetSlugs, (std::vector<std::string>{"aster", "brin", "broken", "only_picture"}));
  const PlanetInfo* aster = kel.info("aster");
  ASSERT_TRUE(aster);
  // A null name falls back to the slug in display form, dot_color becomes color, and a present
  // station with an empty name is named after the planet.
  EXPECT_EQ(aster->name, "Aster");
  EXPECT_EQ(aster->color, J("[9,9,9]"));
  EXPECT_EQ(aster->biome, "frozen");
  EXPECT_EQ(aster->station.value_or("-"), "Aster Station");
  EXPECT_EQ(kel.info("brin")->parent.value_or("-"), "aster");
  EXPECT_EQ(kel.info("brin")->station.value_or("-"), "Dock");
  const PlanetInfo* picture = kel.info("only_picture");
  // A planet with no readable record takes every default: slug name, rocky biome, grey
  // [200,200,200], no parent and no station.
  EXPECT_EQ(picture->name, "Only Picture");
  EXPECT_EQ(picture->biome, "rocky");
  EXPECT_EQ(picture->color, J("[200,200,200]"));
  EXPECT_FALSE(picture->parent);
  EXPECT_FALSE(picture->station);

  const auto& x = world.systems[2];
  EXPECT_EQ(x.name, "X");
  // A system with no system.json gets its slug as name and a default colour.
  EXPECT_EQ(x.color, J("[255,225,170]"));
  EXPECT_TRUE(x.planetSlugs.empty());
}

TEST(BuildWorld, NoSystemsGivesAnEmptyList) {
  auto world = build_world(tree({{"galaxy.json", "{}"}, {"biomes/rocky.json", "{}"}}));
  EXPECT_TRUE(world.systems.empty());
  // The config still carries defaults that an empty galaxy.json lacks, such as raster_width 720.
  EXPECT_EQ(world.config["raster_width"], 720);
}

TEST(SystemTree, ChildrenRootsWalkAndCounts) {
  auto world = build_world(tree({
      {planet("s", "c"), R"({"parent": "a"})"},
      {planet("s", "a"), "{}"},
      {planet("s", "b"), R"({"parent": "a"})"},
      {planet("s", "d"), R"({"parent": "b"})"},
      {planet("s", "e"), "{}"},
  }));
  const auto& s = world.systems.at(0);
  // Children are sorted by slug, so b precedes c although c is listed first.
  EXPECT_EQ(children(s, "a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(roots(s), (std::vector<std::string>{"a", "e"}));
  std::vector<std::string> walked;
  for (const auto& e : tree_walk(s)) walked.push_back(e.slug + ":" + std::to_string(e.depth));
  // The walk is depth-first, each child right after its parent with depth one more, so d follows b
  // before c.
  EXPECT_EQ(walked, (std::vector<std::string>{"a:0", "b:1", "d:2", "c:1", "e:0"}));
  // Roots count as planets and every other body, including d under a moon, as a moon: 2 and 3.
  EXPECT_EQ(counts(s).planets, 2);
  EXPECT_EQ(counts(s).moons, 3);
}

TEST(LoadPlanets, RecordsLayerTheBiomeAndKeepTheValidatedParent) {
  auto files = tree({
      {"biomes/frozen.json", R"({"dot_color": [1,1,1], "orbit": {"speed": 2}})"},
      {planet("s", "ice"), R"({"biome": "frozen", "name": "Ice"})"},
      {planet("s", "moon"), R"({"parent": "ice", "orbit": {"radius": 90}, "biome": "frozen"})"},
      {planet("s", "stray"), R"({"parent": "nobody"})"},
  });
  auto world = build_world(files);
  // load_planets rereads the same files for the system built from them, in slug order ice, moon,
  // stray.
  auto planets = load_planets(world.systems.at(0), files);
  ASSERT_EQ(planets.size(), 3u);
  EXPECT_EQ(planets[0].name, "Ice");
  EXPECT_EQ(planets[0].color, J("[1,1,1]"));
  // The biome supplies color and orbit speed 2 beneath the record's own keys; radius 150 is a
  // default neither file gives.
  EXPECT_EQ(planets[0].orbit, J(R"({"radius": 150, "speed": 2})"));
  EXPECT_EQ(planets[1].parent.value_or("-"), "ice");
  // A record with a parent keeps its own radius 90 but gets speed 18, overriding the biome's 2.
  EXPECT_EQ(planets[1].orbit, J(R"({"radius": 90, "speed": 18})"));
  EXPECT_EQ(planets[1].systemSlug, "s");
  // A parent naming no sibling: moon fix-ups apply, but it circles the star.
  EXPECT_FALSE(planets[2].parent);
  // Without its own radius the moon values give 70, and size becomes 0.3; with no biome key the
  // biome is rocky.
  EXPECT_EQ(planets[2].orbit, J(R"({"radius": 70, "speed": 18})"));
  EXPECT_EQ(planets[2].config["size"], 0.3);
  EXPECT_EQ(planets[2].biome, "rocky");
}

TEST(ConfigFilesFromJson, ReadsTheExchangeForm) {
  auto files = config_files_from_json(J(R"({"files": ["galaxy.json", 5, "systems/a/system.json"],
                                              "data": {"galaxy.json": {"raster_width": 100}, "systems/a/system.json": null}})"));
  // The 5 in files is dropped as not text, while the null data entry leaves its path listed but
  // unreadable.
  EXPECT_EQ(files.paths, (std::vector<std::string>{"galaxy.json", "systems/a/system.json"}));
  EXPECT_TRUE(files.read("galaxy.json"));
  EXPECT_FALSE(files.read("systems/a/system.json"));
  EXPECT_TRUE(config_files_from_json(J("[]")).paths.empty());
}

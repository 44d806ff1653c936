/*
 * Tests install_factory_config, which copies a bundled factory tree into the directory a resolver
 * returns, and the helpers that list candidate factory locations and choose one. The
 * FactoryInstall fixture builds a factory tree in one temporary directory and points the config at
 * a path under a second one that does not exist yet. install() passes two candidates, and the
 * first never holds galaxy.json, so the search has to move on to the factory. Results are compared
 * through snapshot, which checks the tree's shape and every file's bytes in one comparison.
 */
#include <gtest/gtest.h>

#include <map>

#include "temp_dir.hpp"
#include "vesko/host/factory_install.hpp"

using namespace vesko::host;
using vesko::host::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Every regular file below `root` with its content, keyed by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // A std::map keeps keys sorted, so two snapshots compare equal whatever order the directory
  // iterator visits entries in.
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = TempDir::read_file(e.path());
  return out;
}

class FactoryInstall : public ::testing::Test {
 protected:
  TempDir factory, home;
  // Neither this folder nor its parent exists at the start, so a successful install must create
  // both.
  fs::path config = home / "com.vesko.dalvoro/config";
  // The lambda reads `config` when it is called, so the Failures test can reassign `config`
  // between installs and the resolver follows.
  ConfigDirResolver resolve = [this] { return Result<fs::path>::success(config); };

  void SetUp() override {
    factory.write("galaxy.json", "{\"factory\": 1}");
    factory.write("manifest.json", "[]");
    factory.write("biomes/desert.json", "{}");
    factory.write("systems/a/system.json", "{\"factory\": \"a\"}");
    factory.write("systems/a/planets/p/planet.json", "{}");
    // The explicit length of 6 keeps the zero bytes that constructing from a plain C string would
    // cut off, so binary content is checked byte for byte.
    factory.write("systems/a/planets/p/map.png", std::string("\x89PNG\0\1", 6));
    factory.write("systems/a/readme.txt", "every file type is copied");
  }
  // "nowhere" never exists, so the search only succeeds by reaching factory.path.
  Status install() { return install_factory_config(resolve, {home / "nowhere", factory.path}); }
};

}  // namespace

TEST_F(FactoryInstall, FillsAMissingConfigDirectoryWithEveryFactoryFile) {
  ASSERT_EQ(install(), std::nullopt);
  EXPECT_EQ(snapshot(config), snapshot(factory.path));
}

TEST_F(FactoryInstall, AnExistingGalaxyFileMeansNothingIsCopied) {
  // The snapshot that follows shows that no factory file is added when galaxy.json is already
  // present, not even the ones the config lacks.
  TempDir::write_to(config / "galaxy.json", "{\"mine\": 1}");
  ASSERT_EQ(install(), std::nullopt);
  EXPECT_EQ(snapshot(config), (std::map<std::string, std::string>{{"galaxy.json", "{\"mine\": 1}"}}));
}

TEST_F(FactoryInstall, CompletesAPartialTreeAndKeepsEveryExistingEntry) {
  TempDir::write_to(config / "systems/a/system.json", "{\"mine\": \"a\"}");
  TempDir::write_to(config / "mine.json", "{}");
  // A folder where the factory has a file is skipped, not replaced.
  fs::create_directories(config / "biomes/desert.json");
  ASSERT_EQ(install(), std::nullopt);

  // The expected tree is the factory tree, plus the user's extra file and the user's system.json
  // in place of the factory's. It lacks desert.json because a folder occupies that path and
  // snapshot lists files only.
  auto want = snapshot(factory.path);
  want["systems/a/system.json"] = "{\"mine\": \"a\"}";
  want["mine.json"] = "{}";
  want.erase("biomes/desert.json");
  EXPECT_EQ(snapshot(config), want);
  EXPECT_TRUE(fs::is_directory(config / "biomes/desert.json"));
}

TEST_F(FactoryInstall, Failures) {
  // No candidate holds galaxy.json.
  EXPECT_EQ(install_factory_config(resolve, {home / "nowhere", factory / "systems"}),
            "The bundled config was not found");
  EXPECT_FALSE(fs::exists(config));

  // Tests run as root, for whom no permission bit makes a folder
  // unwritable: a regular file in the destination's parent chain does.
  home.write("blocker", "");
  // The parent "blocker" is a regular file, so creating config below it fails with ENOTDIR, whose
  // message ends this error.
  config = home / "blocker/config";
  EXPECT_EQ(install(), "Could not copy the bundled config: Not a directory");

  // The same where the factory has a folder and the destination a file.
  config = home / "other";
  home.write("other/systems", "");
  EXPECT_EQ(install(), "Could not copy the bundled config: Not a directory");
  EXPECT_EQ(home.read("other/systems"), "");

  resolve = [] { return Result<fs::path>::failure("unknown path"); };
  EXPECT_EQ(install(), "unknown path");
}

TEST_F(FactoryInstall, ALinkCycleInTheFactoryTreeEnds) {
  // loop and root point at folders that contain the link itself, so following them would recurse
  // without end. biome_alias points at a sibling and forms no cycle.
  fs::create_directory_symlink(factory / "systems", factory / "systems/a/loop");
  fs::create_directory_symlink(factory.path, factory / "systems/a/planets/p/root");
  fs::create_directory_symlink(factory / "biomes", factory / "biome_alias");
  ASSERT_EQ(install(), std::nullopt);

  // A plain link is copied as a folder; links back into the tree being
  // copied are not followed.
  auto want = snapshot(factory.path);
  // snapshot does not descend into directory links, so the factory's snapshot lacks the alias's
  // file. The copy holds it under a real folder.
  want["biome_alias/desert.json"] = "{}";
  EXPECT_EQ(snapshot(config), want);
  EXPECT_FALSE(fs::exists(config / "systems/a/loop"));
  EXPECT_FALSE(fs::exists(config / "systems/a/planets/p/root"));
}

TEST(FactoryLocation, CandidatesInOrderAndTheFirstWithAGalaxyFileWins) {
  // From an executable folder of /opt/vm/bin, the second candidate is built on its parent /opt/vm.
  // Without an executable folder the first two candidates are dropped.
  EXPECT_EQ(factory_candidates(fs::path("/opt/vm/bin"), fs::path("/src/config")),
            (std::vector<fs::path>{"/opt/vm/bin/config", "/opt/vm/share/vesko-map/config", "/src/config"}));
  EXPECT_EQ(factory_candidates(std::nullopt, fs::path("/src/config")), std::vector<fs::path>{"/src/config"});
  EXPECT_TRUE(factory_candidates(std::nullopt, std::nullopt).empty());

  TempDir a, b, c;
  b.write("galaxy.json/inner", "");  // any kind of entry counts
  fs::create_symlink(c / "missing", c / "galaxy.json");
  EXPECT_EQ(find_factory_config({a.path, b.path, c.path}), b.path);
  EXPECT_EQ(find_factory_config({a.path, c.path}), c.path);
  EXPECT_EQ(find_factory_config({a.path}), std::nullopt);
}

TEST(FactoryLocation, DefaultsStartBesideTheExecutableAndEndInTheSourceTree) {
  auto candidates = default_factory_candidates();
  ASSERT_EQ(candidates.size(), 3u);
  // The first candidate comes from /proc/self/exe, so this test assumes Linux.
  EXPECT_EQ(candidates[0], fs::read_symlink("/proc/self/exe").parent_path() / "config");
  EXPECT_TRUE(fs::exists(candidates[2] / "galaxy.json")) << candidates[2];
}

/*
 * Tests list_config_files, which walks a config folder and returns the relative paths of its .json
 * and .png files in byte order, leaving out only the top-level manifest.json. A local TempDir
 * builds a fresh scratch tree for each test and removes it afterwards. The cases cover extension
 * filtering and sorting, a folder that does not exist, and directory links, including one that
 * loops back into the tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vesko/host/config_list.hpp"

namespace fs = std::filesystem;
using vesko::host::list_config_files;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // The process id plus the object's address keeps the name apart across concurrent test
    // processes and across TempDir objects in one process.
    path = fs::temp_directory_path() / ("vesko-list-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Removes leftovers of an earlier run that reused the same name.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  void file(const std::string& rel) {
    fs::create_directories((path / rel).parent_path());
    // Every file gets "{}" as its contents, because only the names matter to the listing.
    std::ofstream(path / rel) << "{}";
  }
};

}  // namespace

TEST(ConfigList, JsonAndPngSortedByBytesWithoutTheTopManifest) {
  TempDir dir;
  for (const char* f : {"galaxy.json", "manifest.json", "systems/a/manifest.json", "systems/a/system.json",
                        "systems/a/notes.txt", "systems/a/planets/p/MAP.PNG", "Zeta.json", ".hidden/x.json",
                        "systems/a/planets/p/planet.tmp"})
    dir.file(f);
  // Byte order puts '.' before 'Z' before 'g', so ".hidden/x.json" and "Zeta.json" come ahead of
  // "galaxy.json". The upper-case MAP.PNG is kept, notes.txt and planet.tmp are dropped, and only
  // the top-level manifest is left out.
  EXPECT_EQ(list_config_files(dir.path),
            (std::vector<std::string>{".hidden/x.json", "Zeta.json", "galaxy.json", "systems/a/manifest.json",
                                      "systems/a/planets/p/MAP.PNG", "systems/a/system.json"}));
}

TEST(ConfigList, MissingFolderGivesAnEmptyList) {
  EXPECT_TRUE(list_config_files("/nonexistent/vesko/config").empty());
}

TEST(ConfigList, FollowsLinksButNotIntoACycle) {
  TempDir dir;
  dir.file("systems/a/system.json");
  // The link points from inside systems back to systems itself, which forms a cycle.
  fs::create_directory_symlink(dir.path / "systems", dir.path / "systems/a/loop");
  fs::create_directory_symlink(dir.path / "systems/a", dir.path / "alias");
  auto files = list_config_files(dir.path);
  // The alias is a plain link and is walked; a link back into a folder that
  // is being walked is not, or the walk would never end.
  EXPECT_EQ(files, (std::vector<std::string>{"alias/system.json", "systems/a/system.json"}));
}

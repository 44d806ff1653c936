/*
 * Tests check_config_path, which turns a request path into a path under the config root or gives
 * an error message. The table shows the order of the checks. Component syntax comes first
 * ("Invalid path"), then whether the first component is an allowed top-level name, then the file
 * extension. Leading, trailing and backslash separators are normalised, but an empty component in
 * the middle is rejected.
 */
#include <gtest/gtest.h>

#include "vesko/host/config_path.hpp"

using namespace vesko::host;

TEST(ConfigPath, ChecksComponentsThenRootThenKind) {
  const std::filesystem::path root = "/cfg";
  // The path is a std::string so that one case can carry an embedded NUL; that case is built with
  // an explicit length of 18, where a C string would end at the NUL.
  struct Case {
    std::string path;
    // This is compared against value().string() on success and against error() on failure.
    const char* want;  // resolved path, or the message
  } cases[] = {
      {"galaxy.json", "/cfg/galaxy.json"},
      {"/galaxy.json/", "/cfg/galaxy.json"},
      {R"(\systems\a\planets\b\planet.json)", "/cfg/systems/a/planets/b/planet.json"},
      {"//systems/a/map.PNG", "/cfg/systems/a/map.PNG"},
      {"biomes/desert-2.Json", "/cfg/biomes/desert-2.Json"},
      {"planet_templates/ice.json", "/cfg/planet_templates/ice.json"},
      {"galaxy.json/deeper/x.png", "/cfg/galaxy.json/deeper/x.png"},  // depth is not limited
      {"", "Invalid path"},
      {"///", "Invalid path"},
      {"systems//a.json", "Invalid path"},
      {"systems/../galaxy.json", "Invalid path"},
      {"systems/./a.json", "Invalid path"},
      {"systems/.hidden/a.json", "Invalid path"},
      {"systems/x/.json", "Invalid path"},
      {"systems/a b/x.json", "Invalid path"},
      {"systems/a%20b/x.json", "Invalid path"},
      {"systems/caf\xc3\xa9/x.json", "Invalid path"},
      {std::string("systems/a\0b/x.json", 18), "Invalid path"},
      {"Systems/x/system.json", "Path is outside the editable config"},
      {"config/galaxy.json", "Path is outside the editable config"},
      {"Galaxy.json", "Path is outside the editable config"},
      // The root is checked before the kind.
      {"config/notes.txt", "Path is outside the editable config"},
      {"systems/x/notes.txt", "Only .json and .png files are handled here"},
      {"systems", "Only .json and .png files are handled here"},
      {"systems/x/json", "Only .json and .png files are handled here"},
      {"systems/x/planet.json.tmp", "Only .json and .png files are handled here"},
      {"systems/x/planet.", "Only .json and .png files are handled here"},
  };
  for (const auto& c : cases) {
    auto got = check_config_path(root, c.path);
    // Many cases share the same expected message, so the input path is printed to tell them apart.
    EXPECT_EQ(got.ok() ? got.value().string() : got.error(), c.want) << "path: " << c.path;
  }
}

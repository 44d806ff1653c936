#pragma once
// Reads a config folder from disk into the form the core builds from.
#include <filesystem>
#include <string>
#include <vector>

#include "vesko/world.hpp"

namespace vesko::tools {

struct LoadedTree {
  ConfigFiles files;
  std::vector<std::string> unreadable;  // JSON files that could not be read or parsed
};

// Lists the folder like the desktop program does and parses every JSON file.
// A file that cannot be read or parsed is left absent, as the pages do.
LoadedTree load_config_tree(const std::filesystem::path& root);

}  // namespace vesko::tools

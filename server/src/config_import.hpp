#pragma once
// The factory config tree, read from a folder for a database that has none.
#include <filesystem>
#include <string>
#include <vector>

#include "store.hpp"

namespace vesko::server {

struct ImportedTree {
  std::vector<ConfigFile> files;
  std::vector<std::string> skipped;  // paths no command could reach, or broken JSON
};

// Every .json and .png file below `folder` that the path check accepts.
ImportedTree read_config_folder(const std::filesystem::path& folder);

}  // namespace vesko::server

#pragma once
// Listing of a config directory, as the config_list command gives it.
#include <filesystem>
#include <string>
#include <vector>

namespace vesko::host {

// Every .json and .png file below `root` (any letter case), as "/"-separated
// paths relative to it, without the top-level manifest.json, sorted by bytes.
// Links are followed, except into a folder that is already being walked, so
// a link cycle cannot loop. Unlistable folders and unreadable entries are
// skipped; a missing root gives an empty list.
std::vector<std::string> list_config_files(const std::filesystem::path& root);

}  // namespace vesko::host

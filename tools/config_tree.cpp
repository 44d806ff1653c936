/*
 * Reads and parses every listed .json file of a config folder. Files that fail to read or parse
 * are recorded rather than stopping the load.
 */
#include "config_tree.hpp"

#include <fstream>
#include <sstream>

#include "vesko/host/config_list.hpp"

namespace vesko::tools {

namespace {
bool ends_with_json(const std::string& path) {
  // The last five characters are compared case-insensitively, so "A.JSON" matches; shorter paths
  // cannot hold the extension.
  if (path.size() < 5) return false;
  std::string ext = path.substr(path.size() - 5);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".json";
}
}  // namespace

LoadedTree load_config_tree(const std::filesystem::path& root) {
  LoadedTree tree;
  tree.files.paths = host::list_config_files(root);
  for (const auto& path : tree.files.paths) {
    if (!ends_with_json(path)) continue;
    std::ifstream in(root / path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      tree.unreadable.push_back(path);
      continue;
    }
    Json value = parse_json(text.str());
    if (value.is_discarded()) {
      tree.unreadable.push_back(path);
      continue;
    }
    tree.files.contents.emplace(path, std::move(value));
  }
  return tree;
}

}  // namespace vesko::tools

/*
 * Lists the .json and .png files under the config folder as slash-separated relative paths sorted
 * by byte order. The walk follows links into folders but remembers the device and inode of each
 * folder on the current descent, so a link cycle stops instead of recursing for ever, while a
 * folder reached by two separate routes is listed under both. Folders and entries that cannot be
 * read are skipped; the top-level manifest.json is left out.
 */
#include "vesko/host/config_list.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace vesko::host {

namespace fs = std::filesystem;

namespace {

std::string lower_extension(const fs::path& name) {
  std::string ext = name.extension().string();
  // The leading dot is dropped and ASCII case folded, so "map.PNG" gives "png".
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext;
}

void walk(const fs::path& dir, const std::string& rel, std::set<std::pair<dev_t, ino_t>>& visited,
          std::vector<std::string>& out);

// A folder's identity once links are resolved, so a cycle shows up as a
// folder that is its own ancestor.
std::pair<dev_t, ino_t> folder_id(const fs::path& dir, bool& ok) {
  struct stat st {};
  // When stat fails the caller sees ok false and ignores the pair.
  ok = ::stat(dir.c_str(), &st) == 0;
  return {st.st_dev, st.st_ino};
}

void walk(const fs::path& dir, const std::string& rel, std::set<std::pair<dev_t, ino_t>>& visited,
          std::vector<std::string>& out) {
  bool ok = false;
  auto id = folder_id(dir, ok);
  // An id already on the current path means a cycle.
  if (!ok || !visited.insert(id).second) return;
  // Erasing the id on exit keeps only ancestors in the set, so sibling links to one folder are
  // each walked.
  struct Leave {
    std::set<std::pair<dev_t, ino_t>>& set;
    std::pair<dev_t, ino_t> id;
    ~Leave() { set.erase(id); }
  } leave{visited, id};
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    std::string child = rel.empty() ? name : rel + "/" + name;
    std::error_code sec;
    // A folder is recursed into even if its name ends in .json.
    if (fs::is_directory(path, sec)) {  // follows links
      walk(path, child, visited, out);
      continue;
    }
    // An entry whose type cannot be read is skipped.
    if (sec) continue;
    std::string ext = lower_extension(path.filename());
    if (ext != "json" && ext != "png") continue;
    // Only the root manifest is excluded; "systems/a/manifest.json" is kept.
    if (child == "manifest.json") continue;
    out.push_back(child);
  }
}

}  // namespace

std::vector<std::string> list_config_files(const fs::path& root) {
  std::vector<std::string> out;
  std::set<std::pair<dev_t, ino_t>> visited;
  walk(root, "", visited, out);
  // Strings compare by byte, so "Systems/..." sorts before "biomes/...".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vesko::host

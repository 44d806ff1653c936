/*
 * Builds one snapshot of the config tree per store revision: the paths, the parsed JSON files, and
 * the pre-rendered listing and galaxy bundle. Callers hold a shared pointer to a snapshot, so a
 * request keeps the one it started with even after a newer revision replaces it. System bundles
 * are rendered on demand and cached inside their snapshot, so they are dropped together with it.
 */
#include "config_reader.hpp"

#include "vesko/json.hpp"

namespace vesko::server {

namespace {

// Splits on every "/" and keeps empty pieces. "a//b" gives "a", "", "b", and "" gives a single
// empty string.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    auto slash = path.find('/', pos);
    out.push_back(path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    if (slash == std::string::npos) return out;
    pos = slash + 1;
  }
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Compact output; invalid UTF-8 inside strings is replaced rather than raising an exception.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Kept out of memory: every system bundle a client could ask for by name.
constexpr std::size_t max_cached_systems = 512;

}  // namespace

struct ConfigReader::Built {
  std::uint64_t revision = 0;
  std::vector<std::string> paths;
  std::map<std::string, Json> json;  // parsed .json files; unreadable ones left out
  std::string list;
  std::string galaxy;
  std::mutex systems_mutex;
  std::map<std::string, std::string> systems;
};

// The revision is read before taking the lock. On a change, the snapshot records its own revision,
// which may be newer than the one just read, and the next caller compares against that.
std::shared_ptr<ConfigReader::Built> ConfigReader::current() {
  std::uint64_t revision = store_.config_revision();
  std::lock_guard lock(mutex_);
  if (built_ && built_->revision == revision) return built_;

  ConfigSnapshot snap = store_.config_snapshot(true);
  auto b = std::make_shared<Built>();
  b->revision = snap.revision;
  Json files = Json::array();
  Json galaxy_data = Json::object();
  for (auto& f : snap.files) {
    b->paths.push_back(f.path);
    files.push_back(f.path);
    if (!ends_with(f.path, ".json")) continue;
    Json v = parse_json(f.content);
    if (v.is_discarded()) continue;
    auto parts = split(f.path);
    // Only galaxy.json, systems/{s}/system.json and systems/{s}/planets/{p}/planet.json go into
    // the galaxy bundle. Every parsed file, biomes included, stays in `json` for the system
    // bundles.
    bool galaxy_file = parts.size() == 1 && parts[0] == "galaxy.json";
    bool system_file = parts.size() == 3 && parts[0] == "systems" && parts[2] == "system.json";
    bool planet_file = parts.size() == 5 && parts[0] == "systems" && parts[2] == "planets" && parts[4] == "planet.json";
    if (galaxy_file || system_file || planet_file) galaxy_data[f.path] = v;
    b->json.emplace(f.path, std::move(v));
  }
  b->list = dump(Json{{"files", files}});
  b->galaxy = dump(Json{{"files", files}, {"data", galaxy_data}});
  built_ = b;
  return b;
}

std::string ConfigReader::list_json() { return current()->list; }

std::string ConfigReader::galaxy_bundle() { return current()->galaxy; }

std::string ConfigReader::system_bundle(const std::string& slug) {
  auto b = current();
  std::lock_guard lock(b->systems_mutex);
  // The bundle cache has its own mutex per snapshot, separate from mutex_, which guards only the
  // choice of snapshot.
  if (auto it = b->systems.find(slug); it != b->systems.end()) return it->second;

  const std::string prefix = "systems/" + slug + "/";
  Json files = Json::array();
  Json data = Json::object();
  bool exists = false;
  for (const auto& path : b->paths) {
    // The trailing "/" in the prefix keeps "systems/alphabet/..." out of "alpha". Biome presets
    // are the files exactly two components deep under "biomes".
    bool in_system = path.compare(0, prefix.size(), prefix) == 0;
    auto parts = split(path);
    bool biome = parts.size() == 2 && parts[0] == "biomes";
    if (!in_system && !biome) continue;
    exists = exists || in_system;
    files.push_back(path);
    bool planet_file = in_system && parts.size() == 5 && parts[2] == "planets" && parts[4] == "planet.json";
    if (planet_file || biome)
      if (auto it = b->json.find(path); it != b->json.end()) data[path] = it->second;
  }
  std::string text = dump(Json{{"files", files}, {"data", data}});
  // Only systems with at least one file are cached, and at most 512 of them, so requests for
  // unknown slugs do not grow the cache.
  if (exists && b->systems.size() < max_cached_systems) b->systems.emplace(slug, text);
  return text;
}

}  // namespace vesko::server

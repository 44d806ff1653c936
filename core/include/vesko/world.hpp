#pragma once
// The world model: systems placed on the galaxy shell, their bodies and the
// validated moon relations, built from the config files' contents.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesko/json.hpp"
#include "vesko/random.hpp"

namespace vesko {

// What a config source delivered: the file list and the parsed contents. A
// path missing from `contents` reads as absent.
struct ConfigFiles {
  std::vector<std::string> paths;
  std::map<std::string, Json, std::less<>> contents;

  const Json* read(std::string_view path) const;
};

// The exchange form the pages send: {"files": [paths], "data": {path: value}}.
// Null values and non-text paths are left out.
ConfigFiles config_files_from_json(const Json& bundle);

// Distinct first components of the paths below `prefix` that have at least
// one more component, sorted by UTF-16 code units.
std::vector<std::string> list_slugs(const std::vector<std::string>& paths, std::string_view prefix);

struct PlanetInfo {
  std::string slug;
  std::string name;
  Json color;
  std::string biome;
  std::optional<std::string> parent;
  std::optional<std::string> station;
};

struct SystemRecord {
  std::string slug;
  std::string name;
  Json color;
  Json pos;
  Json config;
  std::vector<std::string> planetSlugs;
  std::vector<PlanetInfo> planetInfo;  // in planetSlugs order

  const PlanetInfo* info(std::string_view slug) const;
};

struct WorldModel {
  std::string name = "Local Galaxy";
  Json config;
  std::vector<SystemRecord> systems;
};

struct PlanetRecord {
  std::string slug;
  std::string systemSlug;
  std::string name;
  Json color;
  std::string biome;
  std::optional<std::string> parent;
  Json orbit;
  Json config;
};

struct TreeEntry {
  std::string slug;
  int depth;
};

struct BodyCounts {
  int planets;
  int moons;
};

// One point on the lumpy shell; always 27 draws.
std::array<double, 3> shell_point(Rng& g, double rmin, double rmax, double lumpiness);

// Validated parents for sorted slugs and their raw `parent` values: names a
// sibling, no cycles, at most three ancestors.
std::vector<std::optional<std::string>> parent_map(const std::vector<std::string>& slugs,
                                                   const std::vector<const Json*>& raw_parents);

WorldModel build_world(const ConfigFiles& files);

std::string planet_path(std::string_view system, std::string_view planet);
std::string system_path(std::string_view system);

// The planets of one system, layered over their biome presets, in slug order.
std::vector<PlanetRecord> load_planets(const SystemRecord& system, const ConfigFiles& files);

std::vector<std::string> children(const SystemRecord& system, std::string_view slug);
std::vector<std::string> roots(const SystemRecord& system);
std::vector<TreeEntry> tree_walk(const SystemRecord& system);
BodyCounts counts(const SystemRecord& system);

Json to_json(const PlanetInfo& info);
Json to_json(const SystemRecord& system);
Json to_json(const WorldModel& world);
Json to_json(const PlanetRecord& planet);

}  // namespace vesko

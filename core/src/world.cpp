/*
 * Builds the galaxy model from a bundle of config files. The bundle lists file paths and holds
 * parsed contents keyed by path, and system and planet slugs come from the directory names under
 * systems/ and under each system's planets/. build_world reads the galaxy settings, draws one
 * shell position per system from a generator seeded by the layout seed, and records each planet's
 * display info with a parent link cleared of self-links, cycles and long chains. load_planets
 * later builds the full records for one system's planets, the tree helpers walk the cleaned parent
 * links in UTF-16 order, and the to_json overloads serialise each record.
 */
#include "vesko/world.hpp"

#include <algorithm>
#include <set>

#include "vesko/math.hpp"
#include "vesko/merge.hpp"
#include "vesko/text.hpp"

namespace vesko {

const Json* ConfigFiles::read(std::string_view path) const {
  auto it = contents.find(path);
  // A path with no contents gives null.
  return it == contents.end() ? nullptr : &it->second;
}

ConfigFiles config_files_from_json(const Json& bundle) {
  ConfigFiles files;
  // Entries of "files" that are not strings are skipped, and null values in "data" are dropped, so
  // a path can be listed yet read as null.
  if (const Json* list = member(bundle, "files"); list && list->is_array())
    for (const auto& path : *list)
      if (path.is_string()) files.paths.push_back(path.get<std::string>());
  if (const Json* data = member(bundle, "data"); data && data->is_object())
    for (auto it = data->begin(); it != data->end(); ++it)
      if (!it->is_null()) files.contents.emplace(it.key(), *it);
  return files;
}

std::vector<std::string> list_slugs(const std::vector<std::string>& paths, std::string_view prefix) {
  std::set<std::string> names;
  for (const auto& path : paths) {
    // Only paths longer than the prefix with a slash after it yield a slug:
    // "systems/a/system.json" gives "a", while "systems/readme" gives nothing.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view rest = std::string_view(path).substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    names.emplace(rest.substr(0, slash));
  }
  // The set removes duplicate slugs, and the result is then re-sorted in UTF-16 order.
  std::vector<std::string> out(names.begin(), names.end());
  sort_utf16(out);
  return out;
}

const PlanetInfo* SystemRecord::info(std::string_view slug) const {
  // A linear scan that returns the first planet with a matching slug.
  for (const auto& p : planetInfo)
    if (p.slug == slug) return &p;
  return nullptr;
}

namespace {

std::array<double, 3> random_unit_vector(Rng& g) {
  double x = gaussian(g), y = gaussian(g), z = gaussian(g);
  double len = vmath::sqrt(x * x + y * y + z * z);
  // Three normal draws scaled to unit length give a random direction. The zero-length guard
  // returns the zero vector instead of dividing by zero.
  if (len == 0) len = 1;
  return {x / len, y / len, z / len};
}

// `name` of a file as shown: its text, or the title made from the slug when
// it is null or absent.
std::string name_or_title(const Json& file, std::string_view slug) {
  const Json* name = member(file, "name");
  if (!name || name->is_null()) return display_name(slug);
  // A name that is not a string is shown as its JSON text, so 42 becomes "42".
  return name->is_string() ? name->get<std::string>() : name->dump();
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

PlanetInfo planet_info(const std::string& slug, const Json* raw_file) {
  const Json& file = file_or_empty(raw_file);
  PlanetInfo info;
  info.slug = slug;
  info.name = name_or_title(file, slug);
  info.color = value_or(member(file, "dot_color"), Json::array({200, 200, 200}));
  info.biome = text_of(value_or(member(file, "biome"), Json("rocky")));
  if (truthy(member_path(file, {"station", "present"}))) {
    const Json* station_name = member_path(file, {"station", "name"});
    // A falsy station name falls back to the planet name plus " Station".
    info.station = truthy(station_name) ? text_of(*station_name) : info.name + " Station";
  }
  return info;
}

}  // namespace

// Draws a random direction and scales it to a radius between rmin and rmax.
std::array<double, 3> shell_point(Rng& g, double rmin, double rmax, double lumpiness) {
  auto d = random_unit_vector(g);
  double a = 0.5;
  for (int k = 0; k < 3; ++k) {
    auto v = random_unit_vector(g);
    double dot = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
    double u = uniform(g, -1, 1);
    // The fraction starts at 0.5, and three random directions each add lumpiness times u times dot
    // squared. With the defaults, the fraction stays within 0.05 to 0.95, so the radius stays
    // within 0.865 to 1.135.
    a += lumpiness * u * dot * dot;
  }
  double radius = rmin + std::clamp(a, 0.0, 1.0) * (rmax - rmin);
  return {d[0] * radius, d[1] * radius, d[2] * radius};
}

std::vector<std::optional<std::string>> parent_map(const std::vector<std::string>& slugs,
                                                   const std::vector<const Json*>& raw_parents) {
  std::map<std::string, std::size_t, std::less<>> index;
  // raw_parents must hold at least one entry per slug. When slugs repeat, the first index wins.
  for (std::size_t i = 0; i < slugs.size(); ++i) index.emplace(slugs[i], i);

  std::vector<std::optional<std::string>> parent(slugs.size());
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    const Json* raw = raw_parents[i];
    if (!raw || !raw->is_string()) continue;
    const auto& name = raw->get_ref<const std::string&>();
    // A parent is kept only if it is a string naming another slug in this list.
    if (name != slugs[i] && index.count(name)) parent[i] = name;
  }
  // In place, in slug order: a later slug sees the links already cut.
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    // Follows the chain up from slug i and cuts i's own link when a slug repeats or a fourth
    // ancestor is found. For a→b→a, a loses its link first, and b keeps its link to a.
    std::set<std::string> seen{slugs[i]};
    std::optional<std::string> p = parent[i];
    int depth = 1;
    while (p) {
      if (seen.count(*p) || depth >= 4) {
        parent[i].reset();
        break;
      }
      seen.insert(*p);
      p = parent[index.at(*p)];
      ++depth;
    }
  }
  return parent;
}

std::string system_path(std::string_view system) {
  return "systems/" + std::string(system) + "/system.json";
}

std::string planet_path(std::string_view system, std::string_view planet) {
  return "systems/" + std::string(system) + "/planets/" + std::string(planet) + "/planet.json";
}

WorldModel build_world(const ConfigFiles& files) {
  WorldModel world;
  world.config = effective_galaxy(files.read("galaxy.json"));

  const Json* shape = member(world.config, "galaxy_shape");
  const Json empty;
  const Json& s = shape ? *shape : empty;
  double rmin = number_or(member(s, "shell_min_radius"), 0.85);
  double rmax = number_or(member(s, "shell_max_radius"), 1.15);
  double lumpiness = number_or(member(s, "lumpiness"), 0.15);
  const Json* seed = member(s, "layout_seed");
  // The generator is seeded with 11 when no layout_seed is given.
  Rng g(seed ? seed_bits(*seed) : 11u);

  for (const auto& slug : list_slugs(files.paths, "systems/")) {
    SystemRecord sys;
    sys.slug = slug;
    sys.config = effective_system(files.read(system_path(slug)));
    sys.name = name_or_title(sys.config, slug);
    // color falls back to star_color, then to JSON null.
    sys.color = value_or(member(sys.config, "color"), value_or(member(sys.config, "star_color"), Json()));
    // Every system draws its point, pinned or not, so pinning moves no other.
    auto point = shell_point(g, rmin, rmax, lumpiness);
    // A "pos" in the config replaces the drawn point.
    sys.pos = value_or(member(sys.config, "pos"), Json::array({point[0], point[1], point[2]}));

    sys.planetSlugs = list_slugs(files.paths, "systems/" + slug + "/planets/");
    std::vector<const Json*> raw_files, raw_parents;
    for (const auto& planet : sys.planetSlugs) {
      const Json* raw = files.read(planet_path(slug, planet));
      raw_files.push_back(raw);
      // A missing planet file reads as empty, so it gives no parent.
      raw_parents.push_back(member(file_or_empty(raw), "parent"));
    }
    auto parents = parent_map(sys.planetSlugs, raw_parents);
    for (std::size_t i = 0; i < sys.planetSlugs.size(); ++i) {
      PlanetInfo info = planet_info(sys.planetSlugs[i], raw_files[i]);
      info.parent = parents[i];
      sys.planetInfo.push_back(std::move(info));
    }
    world.systems.push_back(std::move(sys));
  }
  return world;
}

std::vector<PlanetRecord> load_planets(const SystemRecord& system, const ConfigFiles& files) {
  std::vector<PlanetRecord> out;
  for (const auto& slug : system.planetSlugs) {
    const Json* file = files.read(planet_path(system.slug, slug));
    // The biome preset is looked up by name; a missing preset file reads as null.
    const Json* preset = files.read("biomes/" + planet_biome_name(file) + ".json");
    PlanetRecord rec;
    rec.slug = slug;
    rec.systemSlug = system.slug;
    rec.config = effective_planet(file, preset);
    rec.name = name_or_title(rec.config, slug);
    rec.color = value_or(member(rec.config, "dot_color"), Json());
    rec.biome = text_of(value_or(member(rec.config, "biome"), Json("rocky")));
    // The parent comes from the system's cleaned links, not from the raw file.
    if (const PlanetInfo* info = system.info(slug)) rec.parent = info->parent;
    rec.orbit = value_or(member(rec.config, "orbit"), Json());
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<std::string> children(const SystemRecord& system, std::string_view slug) {
  std::vector<std::string> out;
  for (const auto& p : system.planetInfo)
    if (p.parent && *p.parent == slug) out.push_back(p.slug);
  sort_utf16(out);
  return out;
}

std::vector<std::string> roots(const SystemRecord& system) {
  std::vector<std::string> out;
  for (const auto& p : system.planetInfo)
    if (!p.parent) out.push_back(p.slug);
  sort_utf16(out);
  return out;
}

namespace {
// Relies on the parent links having no cycles, which parent_map guarantees; a cycle would recurse
// without end.
void walk(const SystemRecord& system, const std::string& slug, int depth, std::vector<TreeEntry>& out) {
  out.push_back({slug, depth});
  for (const auto& child : children(system, slug)) walk(system, child, depth + 1, out);
}
}  // namespace

// Preorder: each root is followed by its descendants depth-first, with siblings in UTF-16 order.
std::vector<TreeEntry> tree_walk(const SystemRecord& system) {
  std::vector<TreeEntry> out;
  for (const auto& root : roots(system)) walk(system, root, 0, out);
  return out;
}

BodyCounts counts(const SystemRecord& system) {
  int moons = 0;
  for (const auto& p : system.planetInfo)
    if (p.parent) ++moons;
  // Returns the count of bodies without a parent, then the count of bodies with one.
  return {static_cast<int>(system.planetInfo.size()) - moons, moons};
}

Json to_json(const PlanetInfo& info) {
  Json j = Json::object();
  j["name"] = info.name;
  j["color"] = info.color;
  j["biome"] = info.biome;
  // An empty optional is written as JSON null.
  j["parent"] = optional_json(info.parent);
  j["station"] = optional_json(info.station);
  return j;
}

Json to_json(const SystemRecord& system) {
  Json j = Json::object();
  j["slug"] = system.slug;
  j["name"] = system.name;
  j["color"] = system.color;
  j["pos"] = system.pos;
  j["config"] = system.config;
  j["planetSlugs"] = system.planetSlugs;
  Json info = Json::object();
  // Entries are keyed by slug, and the slug is not repeated inside an entry.
  for (const auto& p : system.planetInfo) info[p.slug] = to_json(p);
  j["planetInfo"] = std::move(info);
  return j;
}

Json to_json(const WorldModel& world) {
  Json j = Json::object();
  j["name"] = world.name;
  j["config"] = world.config;
  Json systems = Json::array();
  for (const auto& s : world.systems) systems.push_back(to_json(s));
  j["systems"] = std::move(systems);
  return j;
}

Json to_json(const PlanetRecord& planet) {
  Json j = Json::object();
  j["slug"] = planet.slug;
  j["systemSlug"] = planet.systemSlug;
  j["name"] = planet.name;
  j["color"] = planet.color;
  j["biome"] = planet.biome;
  j["parent"] = optional_json(planet.parent);
  j["orbit"] = planet.orbit;
  j["config"] = planet.config;
  return j;
}

}  // namespace vesko

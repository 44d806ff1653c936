// vesko: the command line over the core.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "config_tree.hpp"
#include "vesko/world.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: vesko <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  world <config-dir>             print the world model as JSON\n"
    "  planets <config-dir> <system>  print the planet records of one system as JSON\n";

int fail(const std::string& message) {
  std::cerr << "vesko: " << message << "\n";
  return 1;
}

// Loads the folder, reporting what a game master should know about it.
bool load(const std::string& dir, vesko::tools::LoadedTree& tree) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fail("config folder not found: " + dir);
    return false;
  }
  tree = vesko::tools::load_config_tree(dir);
  if (!tree.files.read("galaxy.json"))
    std::cerr << "vesko: warning: no readable galaxy.json in " << dir
              << "; the built-in galaxy settings apply\n";
  for (const auto& path : tree.unreadable)
    std::cerr << "vesko: warning: " << path << " could not be read as JSON; treated as absent\n";
  return true;
}

int world_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("world takes one argument, the config folder");
  vesko::tools::LoadedTree tree;
  if (!load(args[0], tree)) return 1;
  std::cout << vesko::to_json(vesko::build_world(tree.files)).dump(2) << "\n";
  return 0;
}

int planets_command(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("planets takes two arguments, the config folder and a system slug");
  vesko::tools::LoadedTree tree;
  if (!load(args[0], tree)) return 1;
  auto world = vesko::build_world(tree.files);
  for (const auto& system : world.systems) {
    if (system.slug != args[1]) continue;
    vesko::Json out = vesko::Json::array();
    for (const auto& planet : vesko::load_planets(system, tree.files)) out.push_back(vesko::to_json(planet));
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  return fail("no system named " + args[1] + " in " + args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "world") return world_command(args);
  if (command == "planets") return planets_command(args);
  std::cerr << "vesko: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

// vesko: the command line over the core.
#include <iostream>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "surface_commands.hpp"
#include "vesko/world.hpp"

namespace {

// Usage text printed to stdout for --help or -h, to stderr when no command is given, and after an
// unknown command.
constexpr const char* kUsage =
    "usage: vesko <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  world <config-dir>             print the world model as JSON\n"
    "  planets <config-dir> <system>  print the planet records of one system as JSON\n"
    "  planet <config-dir> <system> <planet> [options]\n"
    "                                 print the planet's surface model as JSON: seed, size,\n"
    "                                 terrain class counts, regions, sectors, cities, stats\n"
    "                                 and populations, built as the viewer builds it\n"
    "      --raster-out FILE          write the terrain classes, h*w bytes, row 0 south\n"
    "      --regions-out FILE         write the region id per cell, h*w int16 little-endian\n"
    "      --sectors-out FILE         write the sector index per cell, h*w int16 little-endian\n"
    "      --png FILE                 draw the surface in the planet's palette, north up,\n"
    "                                 with region borders\n"
    "      --sectors                  with --png, draw the sector borders too\n"
    "      --crop                     with --png, show only the land and the sea around it\n"
    "      --scale N                  with --png, pixels per cell side (1 to 16, default 2)\n"
    "  raster <image.png> [options]   read a map image into a terrain raster and print the\n"
    "                                 counts of each terrain class as JSON\n"
    "      --span LAT,LON,CLAT,CLON   continent_span (default 0.375,0.225,0.5,0.5)\n"
    "      --size HxW                 raster rows and columns (default 360x720)\n"
    "      --raster-out FILE          write the terrain classes, h*w bytes, row 0 south\n";

using vesko::tools::fail;
using vesko::tools::load_config_folder;

// Reads the config folder, builds the whole world from its files and prints it as JSON indented
// two spaces.
int world_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("world takes one argument, the config folder");
  vesko::tools::LoadedTree tree;
  // Returns 1 when the folder cannot be loaded; no JSON is printed then.
  if (!load_config_folder(args[0], tree)) return 1;
  std::cout << vesko::to_json(vesko::build_world(tree.files)).dump(2) << "\n";
  return 0;
}

// Builds the whole world only to find the system whose slug equals the second argument; the first
// match is printed and ends the command.
int planets_command(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("planets takes two arguments, the config folder and a system slug");
  vesko::tools::LoadedTree tree;
  if (!load_config_folder(args[0], tree)) return 1;
  auto world = vesko::build_world(tree.files);
  for (const auto& system : world.systems) {
    if (system.slug != args[1]) continue;
    vesko::Json out = vesko::Json::array();
    // A matching system with no planets still prints an empty array and exits 0.
    for (const auto& planet : vesko::load_planets(system, tree.files)) out.push_back(vesko::to_json(planet));
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  // Reached only when no system's slug matches.
  return fail("no system named " + args[1] + " in " + args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  // Drops argv[0], the program name, so args holds only the command and its arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  // An empty command line counts as misuse (exit 2), while an explicit help request succeeds (exit
  // 0).
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  // Strips the command so each handler sees only its own arguments: "vesko planets cfg sol" passes
  // {"cfg", "sol"} to planets_command.
  args.erase(args.begin());
  if (command == "world") return world_command(args);
  if (command == "planets") return planets_command(args);
  if (command == "planet") return vesko::tools::planet_command(args);
  if (command == "raster") return vesko::tools::raster_command(args);
  // An unknown command exits 2, the same code as an empty command line.
  std::cerr << "vesko: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

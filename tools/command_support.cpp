/*
 * Helpers shared by the command-line tools: printing errors, loading a config folder with
 * warnings, splitting options from positional arguments, and writing raw or little-endian int16
 * files.
 */
#include "command_support.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace vesko::tools {

int fail(const std::string& message) {
  std::cerr << "vesko: " << message << "\n";
  return 1;
}

bool load_config_folder(const std::string& dir, LoadedTree& tree) {
  std::error_code ec;
  // With an error code a failed status check does not throw; it reads as a folder that was not
  // found.
  if (!fs::is_directory(dir, ec)) {
    fail("config folder not found: " + dir);
    return false;
  }
  tree = load_config_tree(dir);
  if (!tree.files.read("galaxy.json"))
    std::cerr << "vesko: warning: no readable galaxy.json in " << dir
              << "; the built-in galaxy settings apply\n";
  for (const auto& path : tree.unreadable)
    std::cerr << "vesko: warning: " << path << " could not be read as JSON; treated as absent\n";
  return true;
}

ParsedArgs parse_args(const std::vector<std::string>& args, const std::set<std::string>& valued,
                      const std::set<std::string>& switches) {
  ParsedArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything not starting with "--" is positional, including "-" and "-x". A bare "--" is looked
    // up as an option, so it is an error unless listed.
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      out.positional.push_back(a);
    } else if (switches.count(a)) {
      out.flags.insert(a);
    } else if (valued.count(a)) {
      if (i + 1 >= args.size()) {
        out.error = a + " needs a value";
        return out;
      }
      // The next argument is taken as the value even if it starts with "--"; a repeated option
      // keeps its last value.
      out.values[a] = args[++i];
    } else {
      out.error = "unknown option " + a;
      return out;
    }
  }
  return out;
}

std::string write_bytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot open " + path + " for writing: " + std::strerror(errno);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // Closing flushes the stream, so checking afterwards also catches a write that failed on flush.
  if (!out) return "writing " + path + " failed";
  return "";
}

std::string write_int16_le(const std::string& path, const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 2);
  for (std::int16_t v : values) {
    // The unsigned cast keeps the two's-complement bits: -2 becomes 0xFFFE, written as FE then FF.
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return write_bytes(path, bytes.data(), bytes.size());
}

}  // namespace vesko::tools

#pragma once
// What every vesko command shares: error reporting, loading a config folder,
// option parsing and writing output files.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config_tree.hpp"

namespace vesko::tools {

// Prints "vesko: {message}" on standard error and returns 1.
int fail(const std::string& message);

// Loads the folder, warning about anything a game master should know.
// False (after printing why) when the folder does not exist.
bool load_config_folder(const std::string& dir, LoadedTree& tree);

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // "--name value"
  std::set<std::string> flags;                // "--name"
  std::string error;                          // set when the arguments do not parse
};

// Splits arguments into positionals, options that take a value (`valued`)
// and flags (`switches`); an unknown option or a missing value is an error.
ParsedArgs parse_args(const std::vector<std::string>& args, const std::set<std::string>& valued,
                      const std::set<std::string>& switches);

// Writes bytes to a file; "" or why it failed.
std::string write_bytes(const std::string& path, const void* data, std::size_t size);

// int16 values as little-endian bytes.
std::string write_int16_le(const std::string& path, const std::vector<std::int16_t>& values);

}  // namespace vesko::tools

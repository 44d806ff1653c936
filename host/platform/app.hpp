#pragma once
// The program over any engine: its three schemes, the bridge, the start-up
// order and how start-up fails. Written once for every platform.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "packed_pages.hpp"
#include "vesko/host/commands.hpp"

namespace vesko::host::platform {

inline constexpr std::string_view page_scheme = "vesko";
inline constexpr std::string_view run_failure_prefix = "error while running the Vesko Map app: ";

// A command that only some builds carry (the end-to-end test's report).
using ExtraCommand = std::function<CommandResult(const RequestBody&, Engine&)>;

struct AppOptions {
  std::string start_page = "index.html";
  std::vector<std::pair<std::string, ExtraCommand>> extra_commands;
  CommandContext commands;
  std::function<std::vector<std::filesystem::path>()> factory_candidates;
  bool console_to_stdout = false;
};

// An embedded page by its address ("/" is the start page), with the page
// policy among its headers; 404 "Not found" for anything not embedded.
WebResponse serve_page(const PackedSet& pages, std::string_view url, std::string_view start_page);

// Registers the schemes and the bridge, opens the window, installs the
// factory config, loads the start page and runs until the window closes.
// Returns the process exit code; failures are written to `diagnostics`.
int run_app(Engine& engine, const PackedSet& pages, const AppOptions& options, std::ostream& diagnostics);

}  // namespace vesko::host::platform

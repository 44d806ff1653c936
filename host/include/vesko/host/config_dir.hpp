#pragma once
// Where the per-user config directory lives.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesko/host/result.hpp"

namespace vesko::host {

enum class OsFamily { linux_like, windows };

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

inline constexpr std::string_view unknown_path_message = "unknown path";

// The config directory: the per-user application data folder, then the
// application identifier, then "config".
//   linux_like: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
//   windows:    the roaming AppData folder, %APPDATA%.
// Fails with "unknown path" when the base folder cannot be determined.
Result<std::filesystem::path> config_dir_for(OsFamily os, const EnvLookup& env);

// The same for this process and operating system; resolved afresh on every
// call, since nothing may cache it.
Result<std::filesystem::path> resolve_config_dir();

// Resolver handed to the commands and the scheme, so tests can point them
// at a temporary folder or make resolution fail.
using ConfigDirResolver = std::function<Result<std::filesystem::path>()>;

}  // namespace vesko::host

#pragma once
// First-start install of the factory config tree into the config directory.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "vesko/host/config_dir.hpp"
#include "vesko/host/result.hpp"

namespace vesko::host {

namespace messages {
inline constexpr std::string_view bundled_config_missing = "The bundled config was not found";
inline constexpr std::string_view bundled_copy_failed = "Could not copy the bundled config: ";
}  // namespace messages

// Where a factory tree may be, in the order tried: `config` beside the
// executable, the installed share folder (<prefix>/share/vesko-map/config
// for an executable in <prefix>/bin), then the development tree. Unknown
// locations are left out.
std::vector<std::filesystem::path> factory_candidates(const std::optional<std::filesystem::path>& exe_dir,
                                                      const std::optional<std::filesystem::path>& dev_dir);

// The candidates for this executable and this build.
std::vector<std::filesystem::path> default_factory_candidates();

// The first candidate that holds an entry named galaxy.json, of any kind.
std::optional<std::filesystem::path> find_factory_config(const std::vector<std::filesystem::path>& candidates);

// Copies the tree at `from` into `to`, file by file, never replacing an
// existing entry. Links are followed, except into a folder that is already
// being copied, so a link cycle cannot loop. Stops at the first failure.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// The start-up hook: when the config directory has no galaxy.json, fills it
// from the first factory tree found. Returns the failure message, if any.
Status install_factory_config(const ConfigDirResolver& resolve,
                              const std::vector<std::filesystem::path>& candidates);

}  // namespace vesko::host

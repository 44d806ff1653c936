#pragma once
// Replacing a config file so that a reader, or the disk after a crash or
// power cut, holds the old content or the new one, never a mix or nothing.
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "vesko/host/result.hpp"

namespace vesko::host {

namespace messages {
inline constexpr std::string_view create_folder_failed = "Could not create the folder: ";
inline constexpr std::string_view write_failed = "Could not write the file: ";
}  // namespace messages

enum class WriteStep { create_temp, write, sync_temp, close_temp, rename, sync_folder };

// Test seam: runs before each step; an error it returns is taken as that
// step's failure. It may also stop the process to simulate a crash.
struct WriteHooks {
  std::function<std::error_code(WriteStep)> before;
};

// The sibling the content is written to first: the target's name with its
// extension replaced by "tmp" (planet.json -> planet.tmp).
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Creates the parent folders, writes `bytes` to the temporary sibling, syncs
// it, renames it onto `target` and syncs the folder.
Status safe_write(const std::filesystem::path& target, std::string_view bytes, const WriteHooks& hooks = {});

}  // namespace vesko::host

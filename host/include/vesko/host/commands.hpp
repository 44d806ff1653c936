#pragma once
// The six config commands the pages call over the bridge.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesko/host/config_dir.hpp"
#include "vesko/host/file_manager.hpp"

namespace vesko::host {

namespace messages {
inline constexpr std::string_view use_png_command = "Use config_write_png for images";
inline constexpr std::string_view invalid_json = "Body is not valid JSON: ";
inline constexpr std::string_view missing_path = "Missing path";
inline constexpr std::string_view expected_raw = "Expected raw image bytes";
inline constexpr std::string_view upload_not_png = "Uploads must be saved as .png";
inline constexpr std::string_view empty_upload = "Empty upload";
inline constexpr std::string_view upload_too_large = "Image is larger than 12MB";
inline constexpr std::string_view not_png = "File is not a valid PNG image";
inline constexpr std::string_view galaxy_undeletable = "galaxy.json cannot be deleted";
inline constexpr std::string_view not_found = "Not found";
inline constexpr std::string_view not_a_deletable_folder = "Only a system or planet folder can be deleted";
}  // namespace messages

inline constexpr std::size_t max_upload_bytes = 12u * 1024 * 1024;

// What a command may touch outside its arguments; tests replace both.
struct CommandContext {
  ConfigDirResolver config_dir = resolve_config_dir;
  FolderOpener open_folder = open_in_file_manager;
};

// Outcome of one command as it crosses the bridge: the JSON text of the
// result, or the message the page shows.
struct CommandResult {
  bool ok = false;
  std::string value;

  static CommandResult json(std::string text) { return {true, std::move(text)}; }
  static CommandResult failure(std::string message) { return {false, std::move(message)}; }
  bool operator==(const CommandResult&) const = default;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body as the bridge carries it: JSON text of named arguments or
// raw bytes (an image upload).
struct RequestBody {
  enum class Kind { json, raw };
  Kind kind = Kind::json;
  std::string data;
};

CommandResult config_list(const CommandContext& ctx);
CommandResult config_write(const CommandContext& ctx, std::string_view path, std::string_view contents);
CommandResult config_write_png(const CommandContext& ctx, const RequestBody& body, const Headers& headers);
CommandResult config_delete(const CommandContext& ctx, std::string_view path);
CommandResult config_delete_folder(const CommandContext& ctx, std::string_view folder);
CommandResult config_reveal(const CommandContext& ctx);

}  // namespace vesko::host

#pragma once
// What may be written where in the config tree. Path checks are the desktop
// commands' own (vesko_host_portable), so both answer with the same messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store.hpp"
#include "vesko/json.hpp"

namespace vesko::server {

inline constexpr std::size_t max_upload_bytes = 12u * 1024 * 1024;

// The stored key of a config path (components joined by "/"), or an
// HttpError 400 with the path check's message.
std::string config_key(std::string_view path);

// Key of a file to write as JSON: also refuses other extensions with
// "Use config_write_png for images".
std::string json_file_key(std::string_view path);

// Key of an upload target: also refuses non-.png targets.
std::string png_file_key(std::string_view path);

// "Invalid path" or "Only a system or planet folder can be deleted", else
// the folder's key.
std::string deletable_folder_key(std::string_view folder);

bool is_galaxy_file(std::string_view path);

// The JSON reader's description of the first problem, nothing when valid.
std::optional<std::string> json_problem(std::string_view text);
// The same, keeping the parsed value in `out`.
std::optional<std::string> parse_json_checked(std::string_view text, Json& out);

struct PngSize {
  std::uint32_t width;
  std::uint32_t height;
};

// Width and height from the header of an upload, in the order of the
// command's checks: empty, too large, not a PNG.
PngSize check_png_upload(std::string_view bytes);

// "systems/{system}/planets/{planet}" when the key lies inside a planet folder.
std::optional<std::string> planet_folder_of(const std::string& key);

// A planet is locked when its planet.json has `locked` set to true.
bool planet_file_locked(const std::optional<std::string>& planet_json);

// Refusals for a non-admin about to change `key` (write when `new_content`
// is given, delete otherwise). Runs inside the change's transaction.
void check_planet_lock(ConfigTx& tx, const std::string& key, const std::optional<std::string_view>& new_content,
                       bool admin);

// The same for deleting a system or planet folder.
void check_folder_lock(ConfigTx& tx, const std::string& folder_key, bool admin);

}  // namespace vesko::server

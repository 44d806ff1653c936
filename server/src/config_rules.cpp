/*
 * Turns client paths into stored keys using the shared host path checks, refusing with an
 * HttpError that carries the host's messages. It also decides lock refusals for non-admins. The
 * lock checks read planet.json through the caller's ConfigTx, so they judge the same state the
 * change is written to.
 */
#include "config_rules.hpp"

#include "vesko/host/body_checks.hpp"

#include <algorithm>
#include <array>

#include "http_error.hpp"
#include "vesko/host/commands.hpp"
#include "vesko/host/config_path.hpp"
#include "vesko/json.hpp"

namespace vesko::server {

namespace host = vesko::host;

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

[[noreturn]] void refuse(int status, std::string_view message) { throw HttpError(status, std::string(message)); }

std::string last_component(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

constexpr std::string_view locked_message = "This planet is locked: only an admin can change it";
constexpr std::string_view lock_flag_message = "Only an admin can lock or unlock a planet";

}  // namespace

// The key is rebuilt from the split components, so different accepted spellings of one path map to
// one stored key. value() is taken unchecked, relying on check_config_path having accepted the
// same path.
std::string config_key(std::string_view path) {
  auto checked = host::check_config_path({}, path);
  if (!checked.ok()) refuse(400, checked.error());
  return joined(host::split_config_path(path).value());
}

std::string json_file_key(std::string_view path) {
  std::string key = config_key(path);
  // The extension compare here is case-sensitive, unlike the PNG one, so "a.JSON" is refused.
  if (host::file_extension(last_component(key)) != "json") refuse(400, host::messages::use_png_command);
  return key;
}

std::string png_file_key(std::string_view path) {
  std::string key = config_key(path);
  if (host::lower_ascii(host::file_extension(last_component(key))) != "png")
    refuse(400, host::messages::upload_not_png);
  return key;
}

// Only "systems/{s}" (two parts) or "systems/{s}/planets/{p}" (four parts) pass.
// "systems/alpha/planets" has three parts and is refused.
std::string deletable_folder_key(std::string_view folder) {
  auto parts = host::split_config_path(folder);
  if (!parts.ok()) refuse(400, parts.error());
  const auto& c = parts.value();
  bool system = c.size() == 2 && c[0] == "systems";
  bool planet = c.size() == 4 && c[0] == "systems" && c[2] == "planets";
  if (!system && !planet) refuse(400, host::messages::not_a_deletable_folder);
  return joined(c);
}

bool is_galaxy_file(std::string_view path) { return host::normalize_config_path(path) == "galaxy.json"; }

// Only parse errors are caught and turned into the host's wording.
std::optional<std::string> parse_json_checked(std::string_view text, Json& out) {
  try {
    out = Json::parse(text.begin(), text.end());
    return std::nullopt;
  } catch (const Json::parse_error& e) {
    return host::json_error_text(e.what());
  }
}

std::optional<std::string> json_problem(std::string_view text) {
  Json ignored;
  return parse_json_checked(text, ignored);
}

// The order of checks decides which message is shown: empty (400), then too large (413), then not
// a PNG header (400).
PngSize check_png_upload(std::string_view bytes) {
  if (bytes.empty()) refuse(400, host::messages::empty_upload);
  if (bytes.size() > max_upload_bytes) refuse(413, host::messages::upload_too_large);
  auto size = host::png_header_size(bytes);
  if (!size) refuse(400, host::messages::not_png);
  return {size->first, size->second};
}

// For "systems/a/planets/b/planet.json" the slashes fall at 7, 9, 17 and 19, giving
// "systems/a/planets/b". The folder key itself has only three slashes and yields nothing.
std::optional<std::string> planet_folder_of(const std::string& key) {
  // systems / {system} / planets / {planet} / something
  std::array<std::size_t, 4> slashes{};
  std::size_t pos = 0;
  for (auto& s : slashes) {
    s = key.find('/', pos);
    if (s == std::string::npos) return std::nullopt;
    pos = s + 1;
  }
  if (key.compare(0, slashes[0], "systems") != 0) return std::nullopt;
  if (key.compare(slashes[1] + 1, slashes[2] - slashes[1] - 1, "planets") != 0) return std::nullopt;
  return key.substr(0, slashes[3]);
}

namespace {

// The `locked` member of a planet file; nothing when absent or unreadable.
std::optional<Json> lock_member(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json v = parse_json(*text);
  const Json* m = member(v, "locked");
  if (!m) return std::nullopt;
  return *m;
}

}  // namespace

// Only a boolean true locks; a string "true" or the number 1 does not.
bool planet_file_locked(const std::optional<std::string>& planet_json) {
  auto m = lock_member(planet_json);
  return m && m->is_boolean() && m->get<bool>();
}

void check_planet_lock(ConfigTx& tx, const std::string& key, const std::optional<std::string_view>& new_content,
                       bool admin) {
  // Admins skip every lock check.
  if (admin) return;
  auto folder = planet_folder_of(key);
  if (!folder) return;
  std::string planet_file = *folder + "/planet.json";
  auto stored = tx.read(planet_file);
  // The stored planet.json decides, not the new content. So a non-admin cannot unlock by writing
  // locked:false, and cannot write or delete any other file in a locked planet's folder either.
  if (planet_file_locked(stored)) refuse(403, locked_message);
  // Editors may change a planet but not its lock flag, in either direction
  // and in any spelling.
  if (key == planet_file && new_content) {
    // The whole `locked` member is compared, so adding, removing or retyping it (absent to false,
    // true to "true") is refused. An unparsable stored file counts as having no member.
    auto before = lock_member(stored);
    auto after = lock_member(std::string(*new_content));
    if (before != after) refuse(403, lock_flag_message);
  }
}

void check_folder_lock(ConfigTx& tx, const std::string& folder_key, bool admin) {
  if (admin) return;
  // Every planet.json inside the folder is checked, so deleting a system is refused when any one
  // of its planets is locked.
  for (const auto& path : tx.paths_under(folder_key + "/")) {
    auto folder = planet_folder_of(path);
    if (folder && path == *folder + "/planet.json" && planet_file_locked(tx.read(path))) refuse(403, locked_message);
  }
}

}  // namespace vesko::server

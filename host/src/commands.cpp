/*
 * Carries out the editor's config commands against the folder the context resolves. A command that
 * acts on a path resolves the directory, checks the path with check_config_path, then acts on the
 * file system, returning either a JSON text result or a failure message. Checks run in a fixed
 * order, so the message a bad request gets depends on which check fires first. Writes go through
 * safe_write.
 */
#include "vesko/host/commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "vesko/host/body_checks.hpp"
#include "vesko/host/config_list.hpp"
#include "vesko/host/config_path.hpp"
#include "vesko/host/safe_write.hpp"

namespace vesko::host {

namespace fs = std::filesystem;

namespace {

CommandResult fail(std::string_view message) { return CommandResult::failure(std::string(message)); }

// The reader's own text without its exception tag, e.g.
// "parse error at line 1, column 2: syntax error while parsing ...".
std::string json_problem(std::string_view contents) {
  try {
    // Parsed only to find an error; the caller stores the text as received, not this value.
    [[maybe_unused]] nlohmann::json value = nlohmann::json::parse(contents.begin(), contents.end());
    // An empty result means the text parsed as one JSON value.
    return {};
  } catch (const nlohmann::json::parse_error& e) {
    return json_error_text(e.what());
  }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded; other bytes must match exactly.
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

// The first header whose name matches, ignoring case, is used, so "X-Config-Path" is found as
// well.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return &value;
  return nullptr;
}

bool visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // A control byte or any byte of a multi-byte UTF-8 character makes the header count as
    // missing.
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

}  // namespace

CommandResult config_list(const CommandContext& ctx) {
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  nlohmann::json out = list_config_files(dir.value());
  // A file name that is not UTF-8 is still listed, with replacement marks.
  return CommandResult::json(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

CommandResult config_write(const CommandContext& ctx, std::string_view path, std::string_view contents) {
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  auto target = check_config_path(dir.value(), path);
  if (!target.ok()) return fail(target.error());
  // Compared without folding case, so "System.JSON" gets the image-command message even though
  // check_config_path accepted it by folding.
  if (file_extension(target.value().filename().string()) != "json") return fail(messages::use_png_command);
  if (std::string problem = json_problem(contents); !problem.empty())
    return fail(std::string(messages::invalid_json) + problem);
  // safe_write returns an error text, or nothing when the file is in place.
  if (auto err = safe_write(target.value(), contents)) return fail(*err);
  return CommandResult::json("null");
}

CommandResult config_write_png(const CommandContext& ctx, const RequestBody& body, const Headers& headers) {
  const std::string* path = find_header(headers, "x-config-path");
  // A missing header and one with unprintable bytes get the same message, and both are decided
  // before the body kind.
  if (!path || !visible_ascii_or_tab(*path)) return fail(messages::missing_path);
  if (body.kind != RequestBody::Kind::raw) return fail(messages::expected_raw);
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  auto target = check_config_path(dir.value(), *path);
  if (!target.ok()) return fail(target.error());
  // Folded here, unlike in config_write, so "b.PNG" is accepted.
  if (lower_ascii(file_extension(target.value().filename().string())) != "png") return fail(messages::upload_not_png);
  const std::string_view bytes = body.data;
  // Size checks come before the signature, so an oversized body reports too large whatever its
  // content.
  if (bytes.empty()) return fail(messages::empty_upload);
  if (bytes.size() > max_upload_bytes) return fail(messages::upload_too_large);
  auto size = png_header_size(bytes);
  if (!size) return fail(messages::not_png);
  // Width and height fields of the header chunk; nothing else is decoded.
  auto [width, height] = *size;
  if (auto err = safe_write(target.value(), bytes)) return fail(*err);
  return CommandResult::json(nlohmann::json::array({width, height}).dump());
}

CommandResult config_delete(const CommandContext& ctx, std::string_view path) {
  // Checked on the normalized text before resolution, so "\galaxy.json/" is refused too, even when
  // no config directory can be found.
  if (normalize_config_path(path) == "galaxy.json") return fail(messages::galaxy_undeletable);
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  auto target = check_config_path(dir.value(), path);
  if (!target.ok()) return fail(target.error());
  std::error_code ec;
  // Anything but a regular file, a folder included, reports not found; the check follows links.
  if (!fs::is_regular_file(target.value(), ec)) return fail(messages::not_found);
  fs::remove(target.value(), ec);
  if (ec) return fail(ec.message());
  return CommandResult::json("null");
}

CommandResult config_delete_folder(const CommandContext& ctx, std::string_view folder) {
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  auto parts = split_config_path(folder);
  if (!parts.ok()) return fail(parts.error());
  const auto& c = parts.value();
  // Only "systems/<name>" or "systems/<name>/planets/<name>" qualify; split_config_path has
  // already refused empty, dotted and odd-character parts.
  bool system = c.size() == 2 && c[0] == "systems";
  bool planet = c.size() == 4 && c[0] == "systems" && c[2] == "planets";
  if (!system && !planet) return fail(messages::not_a_deletable_folder);
  fs::path target = dir.value();
  for (const auto& part : c) target /= part;
  std::error_code ec;
  if (!fs::is_directory(target, ec)) return fail(messages::not_found);
  // On a link to a folder only the link is removed, as the tests show.
  fs::remove_all(target, ec);
  if (ec) return fail(ec.message());
  return CommandResult::json("null");
}

CommandResult config_reveal(const CommandContext& ctx) {
  auto dir = ctx.config_dir();
  if (!dir.ok()) return fail(dir.error());
  std::error_code ec;
  // Created first so the file manager has a folder to open even before anything was saved.
  fs::create_directories(dir.value(), ec);
  if (ec) return fail(ec.message());
  // The opener's error is reported as its message text.
  if ((ec = ctx.open_folder(dir.value()))) return fail(ec.message());
  return CommandResult::json("null");
}

}  // namespace vesko::host

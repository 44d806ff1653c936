/*
 * Validates editor-supplied config paths and maps them onto the config directory. A path is
 * normalized to forward slashes without outer slashes and split into components, each of which
 * must be non-empty, must not start with a dot and may hold only ASCII letters, digits, '-', '.'
 * and '_'. check_config_path then requires the first component to be an editable root and the last
 * to have a json or png extension, ignoring case, before joining the components onto the
 * directory.
 */
#include "vesko/host/config_path.hpp"

#include <algorithm>
#include <array>

namespace vesko::host {

namespace {

// A first component outside this list gets the outside-editable message.
constexpr std::array<std::string_view, 4> editable_roots = {"galaxy.json", "systems", "biomes", "planet_templates"};

bool allowed_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool valid_component(std::string_view c) {
  // Refusing a leading dot rules out "." and ".." components as well as hidden names.
  return !c.empty() && c.front() != '.' && std::all_of(c.begin(), c.end(), allowed_char);
}

}  // namespace

std::string normalize_config_path(std::string_view path) {
  std::string p(path);
  // Backslashes count as separators, so "systems\b" splits like "systems/b".
  std::replace(p.begin(), p.end(), '\\', '/');
  std::size_t first = p.find_first_not_of('/');
  // Empty or all-slash input gives an empty string, which split_config_path refuses as an empty
  // component.
  if (first == std::string::npos) return {};
  std::size_t last = p.find_last_not_of('/');
  return p.substr(first, last - first + 1);
}

Result<std::vector<std::string>> split_config_path(std::string_view path) {
  using R = Result<std::vector<std::string>>;
  std::string p = normalize_config_path(path);
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    std::size_t slash = p.find('/', pos);
    // Doubled inner slashes produce an empty part, which fails validation.
    parts.push_back(p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    if (!valid_component(parts.back())) return R::failure(std::string(messages::invalid_path));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return R::success(std::move(parts));
}

std::string_view file_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character, like ".json", has no extension; "a.b.json" gives
  // "json" and a trailing dot gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

Result<std::filesystem::path> check_config_path(const std::filesystem::path& config_dir, std::string_view path) {
  using R = Result<std::filesystem::path>;
  auto parts = split_config_path(path);
  if (!parts.ok()) return R::failure(parts.error());
  const auto& c = parts.value();
  if (std::find(editable_roots.begin(), editable_roots.end(), c.front()) == editable_roots.end())
    return R::failure(std::string(messages::outside_editable));
  // Folded, so "System.JSON" passes; a folder path like "systems/a" fails here as an unhandled
  // kind.
  std::string ext = lower_ascii(file_extension(c.back()));
  if (ext != "json" && ext != "png") return R::failure(std::string(messages::unhandled_kind));
  std::filesystem::path out = config_dir;
  for (const auto& part : c) out /= part;
  return R::success(out);
}

}  // namespace vesko::host

#include "vesko/host/config_dir.hpp"

#include <cstdlib>

#include "vesko/host/settings.hpp"

namespace vesko::host {

namespace {

bool is_absolute_for(OsFamily os, const std::string& p) {
  if (os == OsFamily::linux_like) return !p.empty() && p.front() == '/';
  // A drive root ("C:\", "C:/") or a UNC share ("\\server\share").
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  bool drive = p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && sep(p[2]);
  bool unc = p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2]);
  return drive || unc;
}

// Joined with the family's own separator, so the Windows rule gives a
// Windows path even when it is evaluated elsewhere.
std::filesystem::path join(OsFamily os, std::string base, std::initializer_list<std::string_view> parts) {
  char sep = os == OsFamily::windows ? '\\' : '/';
  for (auto part : parts) {
    if (base.empty() || (base.back() != '/' && base.back() != sep)) base.push_back(sep);
    base.append(part);
  }
  return std::filesystem::path(base);
}

}  // namespace

Result<std::filesystem::path> config_dir_for(OsFamily os, const EnvLookup& env) {
  using R = Result<std::filesystem::path>;
  if (os == OsFamily::windows) {
    auto appdata = env("APPDATA");
    if (!appdata || !is_absolute_for(os, *appdata)) return R::failure(std::string(unknown_path_message));
    return R::success(join(os, *appdata, {settings::identifier, "config"}));
  }
  // An XDG variable holding a relative path is invalid and must be ignored.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && is_absolute_for(os, *xdg))
    return R::success(join(os, *xdg, {settings::identifier, "config"}));
  auto home = env("HOME");
  if (!home || !is_absolute_for(os, *home)) return R::failure(std::string(unknown_path_message));
  return R::success(join(os, *home, {".config", settings::identifier, "config"}));
}

Result<std::filesystem::path> resolve_config_dir() {
#ifdef _WIN32
  constexpr OsFamily os = OsFamily::windows;
#else
  constexpr OsFamily os = OsFamily::linux_like;
#endif
  return config_dir_for(os, [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace vesko::host

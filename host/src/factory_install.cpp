/*
 * Seeds the user's config directory from the bundled factory config. Candidate sources are built
 * from the executable's location and an optional build-time folder, and the first one holding a
 * galaxy.json entry is chosen. Its tree is copied without overwriting any entry the user already
 * has. Nothing is copied once the config directory has a galaxy.json entry.
 */
#include "vesko/host/factory_install.hpp"

#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace vesko::host {

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Any kind of entry counts, a dangling link too.
bool has_entry(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts; an error counts as no
  // entry.
  return fs::exists(fs::symlink_status(p, ec));
}

std::error_code copy_folder(const fs::path& from, const fs::path& to, std::set<FolderId>& copying) {
  struct stat st {};
  // stat follows links, so a linked folder is identified by what it points to.
  if (::stat(from.c_str(), &st) != 0) return {errno, std::generic_category()};
  FolderId id{st.st_dev, st.st_ino};
  // A link back to a folder being copied would recurse without end.
  if (!copying.insert(id).second) return {};
  // Removing the id on exit keeps only the current ancestors, so one folder reached from two
  // places is copied to both.
  struct Leave {
    std::set<FolderId>& set;
    FolderId id;
    ~Leave() { set.erase(id); }
  } leave{copying, id};

  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return ec;

  fs::directory_iterator it(from, ec), end;
  if (ec) return ec;
  for (; it != end; it.increment(ec)) {
    const fs::path source = it->path();
    const fs::path target = to / source.filename();
    bool folder = fs::is_directory(source, ec);  // follows links
    // A status error ends the copy and is reported.
    if (ec) return ec;
    if (folder) {
      if ((ec = copy_folder(source, target, copying))) return ec;
      continue;
    }
    if (has_entry(target)) continue;  // the user's file wins
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec) return ec;
  }
  // A failed step of the listing ends the loop with ec set.
  return ec;
}

}  // namespace

std::vector<fs::path> factory_candidates(const std::optional<fs::path>& exe_dir, const std::optional<fs::path>& dev_dir) {
  std::vector<fs::path> out;
  if (exe_dir) {
    out.push_back(*exe_dir / "config");
    // E.g. an executable in /opt/x/bin gives /opt/x/bin/config, then
    // /opt/x/share/vesko-map/config.
    out.push_back(exe_dir->parent_path() / "share" / "vesko-map" / "config");
  }
  if (dev_dir) out.push_back(*dev_dir);
  return out;
}

std::vector<fs::path> default_factory_candidates() {
  std::optional<fs::path> exe_dir;
  std::error_code ec;
  // The link to the running executable; if it cannot be read only the build-time folder, when
  // defined, is a candidate.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) exe_dir = exe.parent_path();
  std::optional<fs::path> dev_dir;
#ifdef VESKO_FACTORY_DEV_DIR
  dev_dir = fs::path(VESKO_FACTORY_DEV_DIR);
#endif
  return factory_candidates(exe_dir, dev_dir);
}

std::optional<fs::path> find_factory_config(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates)
    if (has_entry(c / "galaxy.json")) return c;
  return std::nullopt;
}

std::error_code copy_tree(const fs::path& from, const fs::path& to) {
  std::set<FolderId> copying;
  return copy_folder(from, to, copying);
}

Status install_factory_config(const ConfigDirResolver& resolve, const std::vector<fs::path>& candidates) {
  auto dir = resolve();
  if (!dir.ok()) return dir.error();
  // An existing galaxy.json means already installed, even when other files are missing.
  if (has_entry(dir.value() / "galaxy.json")) return std::nullopt;
  auto factory = find_factory_config(candidates);
  if (!factory) return std::string(messages::bundled_config_missing);
  // A failure can leave part of the tree copied; the message appends the system error text.
  if (auto ec = copy_tree(*factory, dir.value())) return std::string(messages::bundled_copy_failed) + ec.message();
  return std::nullopt;
}

}  // namespace vesko::host

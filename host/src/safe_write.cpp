#include "vesko/host/safe_write.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vesko::host {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code hook(const WriteHooks& hooks, WriteStep step) {
  return hooks.before ? hooks.before(step) : std::error_code{};
}

std::string write_failure(const std::error_code& ec) {
  return std::string(messages::write_failed) + ec.message();
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // A write that stores nothing would loop for ever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// Makes the rename itself durable. Some file systems cannot sync a folder
// (EINVAL); the rename is then as durable as that file system allows.
std::error_code sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec = sync_fd(fd);
  ::close(fd);
  if (ec == std::errc::invalid_argument) return {};
  return ec;
}

}  // namespace

fs::path temp_path_for(const fs::path& target) {
  fs::path tmp = target;
  return tmp.replace_extension("tmp");
}

Status safe_write(const fs::path& target, std::string_view bytes, const WriteHooks& hooks) {
  const fs::path dir = target.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::string(messages::create_folder_failed) + ec.message();

  const fs::path tmp = temp_path_for(target);
  if ((ec = hook(hooks, WriteStep::create_temp))) return write_failure(ec);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return write_failure(last_error());

  // On a failed write the temporary file stays; the target is untouched and
  // the next write of it replaces the leftover.
  if (!(ec = hook(hooks, WriteStep::write))) ec = write_all(fd, bytes);
  // Without this sync a crash after the rename can leave an empty target.
  if (!ec && !(ec = hook(hooks, WriteStep::sync_temp))) ec = sync_fd(fd);
  if (ec) {
    ::close(fd);
    return write_failure(ec);
  }
  ec = hook(hooks, WriteStep::close_temp);
  if (::close(fd) != 0 && !ec && errno != EINTR) ec = last_error();
  if (ec) return write_failure(ec);

  if (!(ec = hook(hooks, WriteStep::rename)) && ::rename(tmp.c_str(), target.c_str()) != 0) ec = last_error();
  if (ec) {
    ::unlink(tmp.c_str());
    return write_failure(ec);
  }

  // The new content is in place, but a power cut could still undo the
  // rename; reporting it lets the editor save again.
  if (!(ec = hook(hooks, WriteStep::sync_folder))) ec = sync_folder(dir);
  if (ec) return write_failure(ec);
  return std::nullopt;
}

}  // namespace vesko::host

/*
 * Opens a folder in the desktop's file manager by spawning xdg-open, found through PATH, with the
 * folder as its only argument.
 */
#include "vesko/host/file_manager.hpp"

#include <cerrno>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vesko::host {

std::error_code open_in_file_manager(const std::filesystem::path& folder) {
  std::string program = "xdg-open";
  std::string arg = folder.string();
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec (missing program) here.
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) return {rc, std::generic_category()};
  // A detached thread reaps the child so it does not stay a zombie; the call returns without
  // waiting.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vesko::host

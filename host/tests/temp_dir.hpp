/*
 * TempDir makes a fresh folder under the system temp folder for one test and deletes it, with
 * everything in it, when destroyed. Its helpers write, read and test paths relative to that
 * folder.
 */
#pragma once
// A fresh folder per test, removed afterwards, with helpers to fill it.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace vesko::host::testing {

struct TempDir {
  std::filesystem::path path;

  TempDir() {
    // The pid keeps concurrent test processes apart, and the shared atomic counter keeps folders
    // within one process apart.
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("vesko-host-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // Copies are refused, since each copy would delete the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(const std::string& rel) const { return path / rel; }

  void write(const std::string& rel, const std::string& bytes) const { write_to(path / rel, bytes); }
  std::string read(const std::string& rel) const { return read_file(path / rel); }
  bool has(const std::string& rel) const {
    std::error_code ec;
    // symlink_status counts a dangling link as present; on error the status is not-found, so has
    // returns false.
    return std::filesystem::exists(std::filesystem::symlink_status(path / rel, ec));
  }

  static void write_to(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
};

}  // namespace vesko::host::testing

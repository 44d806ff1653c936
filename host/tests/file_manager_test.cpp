/*
 * Checks that open_in_file_manager starts the first xdg-open found on PATH with the folder as its
 * only argument, and reports a missing program as no_such_file_or_directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "temp_dir.hpp"
#include "vesko/host/file_manager.hpp"

using namespace vesko::host;
using vesko::host::testing::TempDir;
namespace fs = std::filesystem;

// The real launcher, pointed at a stand-in xdg-open through PATH, so nothing opens.
TEST(FileManager, PassesTheFolderAsOneArgumentWithoutAShell) {
  TempDir bin;
  const fs::path record = bin / "argv.txt";
  // The script writes the argument count and each argument, every one followed by "|", to a .part
  // file and then renames it. The record therefore appears complete, and the polling loop never
  // reads a half-written file.
  bin.write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() + ".part'\n/bin/mv '" +
                            record.string() + ".part' '" + record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", bin.path.c_str(), 1);
  const fs::path folder = bin / "odd name; touch pwned";
  std::error_code started = open_in_file_manager(folder);
  ::setenv("PATH", "/nonexistent-vesko-bin", 1);
  std::error_code missing = open_in_file_manager(folder);
  ::setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(missing, std::make_error_code(std::errc::no_such_file_or_directory));
  ASSERT_FALSE(started) << started.message();
  // The launcher may return before the child runs, so the test waits up to 500 × 10 ms = 5 s for
  // the record.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TempDir::read_file(record), "1|" + folder.string() + "|");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

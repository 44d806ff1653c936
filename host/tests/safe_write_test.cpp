/*
 * Tests safe_write, which replaces a file by writing a temporary sibling and renaming it over the
 * target, and temp_path_for, which names that sibling. The hook in WriteHooks is called with each
 * WriteStep. The tests use it to record the order of the steps, or to make a chosen step fail by
 * returning an error code. A forked child killed just before the rename shows that an interrupted
 * write leaves the old content in place.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.hpp"
#include "vesko/host/safe_write.hpp"

using namespace vesko::host;
using vesko::host::testing::TempDir;

// Only the last extension is swapped for .tmp, so a.b.json becomes a.b.tmp in the same folder as
// the target.
TEST(SafeWrite, TemporarySiblingTakesTheTmpExtension) {
  EXPECT_EQ(temp_path_for("/c/systems/a/planets/p/planet.json"), "/c/systems/a/planets/p/planet.tmp");
  EXPECT_EQ(temp_path_for("/c/systems/a/map.png"), "/c/systems/a/map.tmp");
  EXPECT_EQ(temp_path_for("/c/galaxy.json"), "/c/galaxy.tmp");
  EXPECT_EQ(temp_path_for("/c/biomes/a.b.json"), "/c/biomes/a.b.tmp");
}

TEST(SafeWrite, CreatesFoldersReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "systems/new/system.json";
  ASSERT_EQ(safe_write(target, "first"), std::nullopt);
  EXPECT_EQ(dir.read("systems/new/system.json"), "first");
  // The explicit length 7 keeps the embedded NUL, so the content must be written by size, not as a
  // C string.
  ASSERT_EQ(safe_write(target, std::string("se\0cond", 7)), std::nullopt);
  EXPECT_EQ(dir.read("systems/new/system.json"), std::string("se\0cond", 7));
  EXPECT_FALSE(dir.has("systems/new/system.tmp"));
}

// The order is what makes the write survive a power cut: the data is on
// disk before the rename publishes it, and the rename before success is told.
TEST(SafeWrite, SyncsTheDataBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  dir.write("galaxy.json", "old");
  std::vector<WriteStep> steps;
  std::string temp_at_rename;
  WriteHooks hooks{[&](WriteStep s) {
    steps.push_back(s);
    // When the rename step is reached, the temporary file still exists and already holds the full
    // new content.
    if (s == WriteStep::rename) temp_at_rename = dir.read("galaxy.tmp");
    return std::error_code{};
  }};
  ASSERT_EQ(safe_write(dir / "galaxy.json", "new", hooks), std::nullopt);
  EXPECT_EQ(steps, (std::vector<WriteStep>{WriteStep::create_temp, WriteStep::write, WriteStep::sync_temp,
                                           WriteStep::close_temp, WriteStep::rename, WriteStep::sync_folder}));
  EXPECT_EQ(temp_at_rename, "new");
}

// A failure up to and including the rename leaves the target old. The temporary file is left
// behind after write, sync and close failures, but is gone after a failed create or rename. A
// failing folder sync still reports the error, even though the new content is already in place.
TEST(SafeWrite, AFailingStepReportsTheSystemTextAndKeepsTheOldFileUntilTheRename) {
  struct Case {
    WriteStep step;
    const char* target_after;
    bool temp_left;
  } cases[] = {
      {WriteStep::create_temp, "old", false}, {WriteStep::write, "old", true},
      {WriteStep::sync_temp, "old", true},    {WriteStep::close_temp, "old", true},
      {WriteStep::rename, "old", false},      {WriteStep::sync_folder, "new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    TempDir dir;
    dir.write("biomes/a.json", "old");
    WriteHooks hooks{[&](WriteStep s) {
      return s == c.step ? std::make_error_code(std::errc::no_space_on_device) : std::error_code{};
    }};
    EXPECT_EQ(safe_write(dir / "biomes/a.json", "new", hooks), "Could not write the file: No space left on device");
    EXPECT_EQ(dir.read("biomes/a.json"), c.target_after);
    EXPECT_EQ(dir.has("biomes/a.tmp"), c.temp_left);
  }
}

TEST(SafeWrite, RealFileSystemFailures) {
  TempDir dir;
  // A plain file named systems sits where a folder is needed, so creating the folder fails.
  dir.write("systems", "a file where a folder should be");
  EXPECT_EQ(safe_write(dir / "systems/a/system.json", "{}"), "Could not create the folder: Not a directory");

  // A folder at the temporary path makes the write fail, and no target is created.
  std::filesystem::create_directories(dir / "biomes/a.tmp");
  EXPECT_EQ(safe_write(dir / "biomes/a.json", "{}"), "Could not write the file: Is a directory");
  EXPECT_FALSE(dir.has("biomes/a.json"));

  // A folder in the target's place cannot be replaced; the temporary file goes.
  dir.write("biomes/b.json/keep.json", "{}");
  EXPECT_EQ(safe_write(dir / "biomes/b.json", "{}"), "Could not write the file: Is a directory");
  EXPECT_FALSE(dir.has("biomes/b.tmp"));
  EXPECT_EQ(dir.read("biomes/b.json/keep.json"), "{}");
}

// A process killed after the new content is written but before the rename
// must leave the target with its old content.
TEST(SafeWrite, ProcessKilledBeforeTheRenameLeavesTheOldContent) {
  TempDir dir;
  dir.write("galaxy.json", "old content");
  // The pipe tells the parent that the child has reached the rename, so the kill lands between the
  // fully written temporary file and its rename.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The child's hook blocks forever at the rename, so only SIGKILL ends it and its copy of dir
    // is never destroyed.
    WriteHooks hooks{[&](WriteStep s) {
      if (s == WriteStep::rename) {
        char byte = 1;
        (void)::write(ready[1], &byte, 1);
        for (;;) ::pause();
      }
      return std::error_code{};
    }};
    (void)safe_write(dir / "galaxy.json", "new content that never lands", hooks);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never reached the rename";
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(dir.read("galaxy.json"), "old content");
  EXPECT_EQ(dir.read("galaxy.tmp"), "new content that never lands");

  // The next write replaces the leftover.
  ASSERT_EQ(safe_write(dir / "galaxy.json", "next"), std::nullopt);
  EXPECT_EQ(dir.read("galaxy.json"), "next");
  EXPECT_FALSE(dir.has("galaxy.tmp"));
}

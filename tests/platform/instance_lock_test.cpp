#include "platform/instance_lock.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"
#include "tests/support/user_data.h"

namespace {

std::vector<std::string> Names_In(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The runtime folder pointed at a fresh folder while it lives.
struct RuntimeFolder {
  // The folder member is built before this body runs, though it is declared below, so its path
  // exists here.
  RuntimeFolder() { setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1); }
  ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
  TempFolder folder;
};

TEST(InstanceLock, OneHolderPerSettingsFile) {
  RuntimeFolder runtime;
  TempFolder install;
  const std::string settings = install.file("tolvik.ini");
  std::filesystem::create_directories(install.path() / "other");
  std::filesystem::create_directory_symlink(install.path(), install.path() / "same");

  auto first = std::make_unique<InstanceLock>(settings);
  EXPECT_FALSE(first->Taken_By_Another());
  EXPECT_TRUE(InstanceLock(settings).Taken_By_Another());
  EXPECT_TRUE(InstanceLock(install.file("same/tolvik.ini")).Taken_By_Another()) << "the same file by another path";
  EXPECT_FALSE(InstanceLock(install.file("other/tolvik.ini")).Taken_By_Another()) << "another installation";
  EXPECT_TRUE(InstanceLock(settings).Taken_By_Another()) << "a refused second one leaves the first's lock";

  // The unique_ptr lets the holder go in mid-test; the next probe must then win.
  first.reset();
  EXPECT_FALSE(InstanceLock(settings).Taken_By_Another());
}

TEST(InstanceLock, IsFreedWhenItsHolderIsKilled) {
  RuntimeFolder runtime;
  TempFolder install;
  const std::string settings = install.file("tolvik.ini");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const InstanceLock held(settings);
    const char taken = held.Taken_By_Another() ? 'n' : 'y';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    // The child sleeps while holding the lock until SIGKILL ends it, which runs no destructor, so
    // the release cannot depend on one.
    pause();
    _exit(0);
  }
  char taken = 0;
  // Blocks until the child has reported, so the probe below cannot run before the child has tried
  // the lock.
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  EXPECT_TRUE(InstanceLock(settings).Taken_By_Another());
  kill(child, SIGKILL);
  // kill merely sends the signal; waiting makes sure the child is gone before the lock is tried.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(InstanceLock(settings).Taken_By_Another());
  close(ready[0]);
  close(ready[1]);
}

// Without a runtime folder the lock is in tolvik's state folder, never in the shared temporary
// folder, where another user could make the lock file first.
TEST(InstanceLock, WithoutARuntimeFolderTheUsersStateFolderServes) {
  unsetenv("XDG_RUNTIME_DIR");
  UserState state;
  TempFolder install;
  const InstanceLock first(install.file("tolvik.ini"));
  EXPECT_FALSE(first.Taken_By_Another());
  EXPECT_TRUE(InstanceLock(install.file("tolvik.ini")).Taken_By_Another());
  EXPECT_EQ(Names_In(state.folder().path() / "tolvik").size(), 1u) << "the lock file";
}

// A lock file that is not the user's own is not honoured: another user holding a lock on it
// cannot keep tolvik from starting.
TEST(InstanceLock, ALockFileOfAnotherUsersIsNotHonoured) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  RuntimeFolder runtime;
  TempFolder install;
  const std::string settings = install.file("tolvik.ini");
  { const InstanceLock made(settings); }
  const std::vector<std::string> names = Names_In(runtime.folder.path());
  ASSERT_EQ(names.size(), 1u);
  const std::string planted = runtime.folder.file(names[0]);
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  const int held = open(planted.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(InstanceLock(settings).Taken_By_Another());
  close(held);
}

}  // namespace

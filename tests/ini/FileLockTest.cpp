// The advisory file lock between processes.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/FileLock.h"
#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

// One locked read-increment-write of the counter; false on any failure.
bool Increment(const std::string& path) {
  // The lock is held through the whole read, increment and write, and released when lock goes out
  // of scope at return.
  platform::FileLock lock(path.c_str());
  if (!lock.IsLocked()) return false;
  std::array<char, 32> buffer{};
  // A missing counter reads as the default "0".
  platform::GetPrivateProfileString("Patients", "Counter", "0", buffer.data(), 32, path.c_str());
  const int value = std::atoi(buffer.data());
  return platform::WritePrivateProfileString("Patients", "Counter", std::to_string(value + 1).c_str(), path.c_str());
}

// Four children make 250 locked increments each, so any lost update would leave the counter below
// 1000.
TEST(FileLock, GuardsReadIncrementWriteAcrossProcesses) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "OlmiraBase.ini").string();
  constexpr int kChildren = 4;
  constexpr int kRounds = 250;

  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child uses _exit, so gtest's exit handlers and the parent's copied state are not run
    // twice.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kRounds && ok; ++i) ok = Increment(path);
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::array<char, 32> buffer{};
  platform::GetPrivateProfileString("Patients", "Counter", "0", buffer.data(), 32, path.c_str());
  EXPECT_STREQ(buffer.data(), "1000");
  // The lock file stays next to the counter file; no temporary file is left.
  EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
  // Exactly two entries remain: the counter file and its ".lock" file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST(FileLock, HeldUntilDestroyed) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "x.ini").string();
  {
    platform::FileLock lock(path.c_str());
    ASSERT_TRUE(lock.IsLocked());
    // Another process cannot take it meanwhile.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child exits 0 only if it opens the lock file and its non-blocking exclusive flock is
      // refused.
      const int fd = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the lock was not held";
  }
  // Once the first lock's scope has ended, a new lock on the same path succeeds.
  platform::FileLock again(path.c_str());
  EXPECT_TRUE(again.IsLocked());
}

TEST(FileLock, FailsWhereNoLockFileCanBeMade) {
  testsupport::TempDir dir;
  testsupport::TraceCapture trace;
  // The parent folder is missing, so no lock file can be made next to the path, and the failure is
  // traced with a message mentioning the lock file.
  platform::FileLock lock((dir.path() / "missing/x.ini").c_str());
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(trace.Contains("lock file"));
}

}  // namespace

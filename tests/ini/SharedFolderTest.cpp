// INI files and their locks in folders that several users write: which
// symbolic links are followed, what a planted lock file can do, the rights of
// a new file, and the temporary files a killed writer leaves.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileLock.h"
#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::WritePrivateProfileString;

constexpr uid_t kFolderOwner = 0;
constexpr uid_t kUserA = 54101;  // owns the link in the cases below
constexpr uid_t kUserB = 54102;  // another user of the suite

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

struct LinkCase {
  const char* what;
  mode_t folderMode;
  uid_t linkOwner;
  uid_t targetOwner;
  bool followed;
};

// The hand-off file's name is a link; its target lies in a private folder.
TEST(SharedFolder, AnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links and files to other users";
  const LinkCase cases[] = {
      {"link of the folder's owner", 02775, kFolderOwner, kUserB, true},
      {"link of the target's owner", 01777, kUserA, kUserA, true},
      {"link of one user to another user's file, group folder", 02775, kUserA, kUserB, false},
      {"link of one user to another user's file, sticky folder", 01777, kUserA, kUserB, false},
      {"link of one user to root's file", 01777, kUserA, 0, false},
      {"folder only its owner writes", 0755, kUserA, kUserB, true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const fs::path shared = dir.path() / "shared";
    const fs::path target = dir.WriteFile("private/notes.txt", "[Editor]\nCurrentSubject=old\n");
    fs::create_directory(shared);
    ASSERT_EQ(0, ::chown(shared.c_str(), kFolderOwner, 0));
    ASSERT_EQ(0, ::chmod(shared.c_str(), c.folderMode));
    ASSERT_EQ(0, ::chown(target.c_str(), c.targetOwner, 0));
    const fs::path link = shared / "tonvisca.ini";
    fs::create_symlink(target, link);
    ASSERT_EQ(0, ::lchown(link.c_str(), c.linkOwner, 0));

    testsupport::TraceCapture trace;
    std::string problem;
    EXPECT_EQ(c.followed, platform::CheckProfileWritable(link.c_str(), &problem)) << problem;
    EXPECT_EQ(c.followed, WritePrivateProfileString("Editor", "CurrentSubject", "new", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(c.followed ? "[Editor]\nCurrentSubject=new\n" : "[Editor]\nCurrentSubject=old\n",
              testsupport::ReadFile(target));
    if (!c.followed) {
      EXPECT_TRUE(trace.Contains("is a link of another user in a shared folder")) << trace.text();
      EXPECT_NE(std::string::npos, problem.find(link.string())) << problem;
    }
  }
}

// A lock file planted as a link or a FIFO is refused; nothing is made at the
// link's target and nothing waits.
TEST(SharedFolder, APlantedLockFileIsRefused) {
  testsupport::TempDir dir;
  const std::string base = (dir.path() / "OlmiraBase.ini").string();
  const fs::path elsewhere = dir.path() / "elsewhere" / "made-by-the-lock";
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_symlink(elsewhere, base + ".lock");
  {
    testsupport::TraceCapture trace;
    const platform::FileLock lock(base.c_str());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(trace.Contains("Cannot open lock file")) << trace.text();
  }
  EXPECT_FALSE(fs::exists(elsewhere));

  fs::remove(base + ".lock");
  ASSERT_EQ(0, ::mkfifo((base + ".lock").c_str(), 0666));
  const platform::FileLock fifo(base.c_str());
  EXPECT_FALSE(fifo.IsLocked());

  fs::remove(base + ".lock");
  const mode_t old = ::umask(0);
  {
    const platform::FileLock lock(base.c_str());
    EXPECT_TRUE(lock.IsLocked());
  }
  ::umask(old);
  EXPECT_EQ(0660u, ModeOf(base + ".lock"));
}

// The base INI and the hand-off file hold patient data: never readable by
// every user, whatever the umask.
TEST(SharedFolder, NewFilesAreForTheGroupOnly) {
  testsupport::TempDir dir;
  for (const mode_t umask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
    const fs::path path = dir.path() / ("umask" + std::to_string(umask) + ".ini");
    const mode_t old = ::umask(umask);
    const bool written = WritePrivateProfileString("Patients", "AB12", "1", path.c_str());
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(0660u & ~umask, ModeOf(path)) << "umask " << umask;
  }
}

TEST(SharedFolder, StaleTemporaryFilesOfTheFileAreRemoved) {
  testsupport::TempDir dir;
  const fs::path stale = dir.WriteFile(".base.ini.4242.7.tmp", "half");
  const fs::path fresh = dir.WriteFile(".base.ini.4243.0.tmp", "in progress");
  const fs::path otherFile = dir.WriteFile(".other.ini.4244.0.tmp", "half");
  const fs::path notOurs = dir.WriteFile(".base.ini.notes.tmp", "kept");
  const struct timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  for (const fs::path& path : {stale, otherFile, notOurs}) ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0));

  ASSERT_TRUE(WritePrivateProfileString("S", "k", "1", (dir.path() / "base.ini").c_str()));
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{".base.ini.4243.0.tmp", ".base.ini.notes.tmp", ".other.ini.4244.0.tmp",
                                      "base.ini"}));
}

}  // namespace

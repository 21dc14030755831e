// Two users of the suite on one machine, as real processes with user ids of
// their own sharing the suite's group: the patient counters and the editor
// hand-off in the data and system folders, laid out as the README's "Several
// users" section says, and laid out the ways it warns against.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OlmiraLib/LibPatientInfo.h"
#include "Platform/Ini.h"
#include "Platform/SharedFiles.h"
#include "SettingsFixture.h"

namespace settingstest {
namespace {

namespace fs = std::filesystem;

constexpr gid_t kSuiteGroup = 54200;
constexpr uid_t kUsers[] = {54201, 54202};
constexpr int kIncrements = 50;
// A user's exit code: its increments that landed, and these bits.
constexpr int kFoundProblem = 64;    // the shared-folder check named a problem
constexpr int kHandOffFailed = 128;  // a SetCurrentSubject returned false

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status;
}

int Successes(int code) { return code & (kFoundProblem - 1); }

class SeveralUsers : public SettingsTest {
 protected:
  // Becomes user `uid` (own group `uid`, member of the suite's group) with
  // its own user hive, as a login would; false when that fails.
  bool BecomeUser(uid_t uid) {
    const std::string home = Root() + "/home" + std::to_string(uid);
    ::setenv("OLMIRA_USER_HIVE", (home + "/user.hive").c_str(), 1);
    ::umask(022);  // the usual default: the suite's files must work with it too
    return ::setgroups(1, &kSuiteGroup) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
  }

  // The work of one user: counts patients and hands subjects to the editor.
  int UseTheSuite(int index) {
    if (!BecomeUser(kUsers[index])) return 255;
    int code = 0;
    for (const std::string& folder : {DataFolder(), SystemFolder()}) {
      for (const platform::SharedFinding& finding : platform::CheckSharedFolder(folder)) {
        if (finding.problem) code |= kFoundProblem;
      }
    }
    LibRegistry registry("OLMIRA");
    LibPatientInfo subject(("USER" + std::to_string(index)).c_str(), "ANNE", 2, 37, nullptr, nullptr, nullptr);
    int landed = 0;
    for (int i = 0; i < kIncrements; ++i) {
      if (registry.IncrementPatientCounter("P1")) ++landed;
      if (i % 10 == 0 && !registry.SetCurrentSubject("default", subject)) code |= kHandOffFailed;
    }
    return code | landed;
  }

  std::string SystemFolder() const { return Root() + "/system"; }
};

struct LayoutCase {
  const char* what;
  mode_t folderMode;
  int expectedTotal;                   // -1: whatever landed, but exactly that
  std::vector<int> expectedCodes;      // empty: not fixed
};

TEST_F(SeveralUsers, CountAndHandOverExactlyInAGroupFolderAndNeverFailSilently) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run processes as two other users (CI runs the tests as root)";
  const LayoutCase cases[] = {
      {"2775 folders of the suite's group (the README's layout)", 02775, 2 * kIncrements,
       {kIncrements, kIncrements}},
      {"0755 folders only root writes", 0755, 0,
       {kFoundProblem | kHandOffFailed, kFoundProblem | kHandOffFailed}},
      {"1777 sticky folders every user writes", 01777, -1, {}},
  };
  testsupport::ScopedVariable system("OLMIRA_SYSTEM_DIR", SystemFolder());
  ASSERT_EQ(0, ::chmod(Root().c_str(), 0755));
  for (const uid_t uid : kUsers) {
    const std::string home = Root() + "/home" + std::to_string(uid);
    fs::create_directories(home);
    ASSERT_EQ(0, ::chown(home.c_str(), uid, uid));
    ASSERT_EQ(0, ::chmod(home.c_str(), 0700));
  }
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& folder : {DataFolder(), SystemFolder()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
      ASSERT_EQ(0, ::chown(folder.c_str(), 0, kSuiteGroup));
      ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
    }
    const std::vector<int> codes = testsupport::RunTogether(2, [this](int index) { return UseTheSuite(index); });
    ASSERT_EQ(2u, codes.size());
    ASSERT_NE(255, codes[0]) << "cannot become another user here";
    const int landed = Successes(codes[0]) + Successes(codes[1]);
    const int counter = Registry().GetPatientCounter("P1");
    // Every increment a caller was told of is in the file, and no other.
    EXPECT_EQ(landed, counter);
    if (c.expectedTotal >= 0) {
      EXPECT_EQ(c.expectedTotal, counter);
    }
    if (!c.expectedCodes.empty()) {
      EXPECT_EQ(c.expectedCodes, codes);
    }
    std::printf("%s: %d of %d increments stored, as both users were told\n", c.what, counter, 2 * kIncrements);
    if (c.folderMode == 01777) {
      // The first user's files stand; the other user was told at every try.
      EXPECT_EQ(kIncrements, counter);
      EXPECT_TRUE((codes[0] & kFoundProblem) != 0 && (codes[1] & kFoundProblem) != 0);
      EXPECT_NE(0, (codes[0] | codes[1]) & kHandOffFailed);
    }
    if (c.folderMode == 02775) {
      for (const std::string& file : {BaseIni(), SystemFolder() + "/tonvisca.ini"}) {
        const struct stat status = StatusOf(file);
        EXPECT_EQ(kSuiteGroup, status.st_gid) << file;
        EXPECT_EQ(0u, status.st_mode & 07) << file << ": readable by every user";
      }
    }
    delete m_registry;
    m_registry = nullptr;
  }
}

}  // namespace
}  // namespace settingstest

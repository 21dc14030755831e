// The first start's patient migration as programs of the suite meet it: other
// programs incrementing at the same moment, a data folder that is not there
// yet, a start killed in the middle.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

const std::string kProduct = kProductKey;
const std::string kPatients = kProduct + "\\Patients";

class PatientMigration : public SettingsTest {
 protected:
  // Forgets the user: no user hive, no base INI.
  void NewUser() {
    platform::RegCloseHives();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(m_hives.userPath() + suffix);
    fs::remove(BaseIni());
  }

  // The marker's text; nullopt when there is none.
  std::optional<std::string> Marker() { return GetText(HKEY_CURRENT_USER, kProduct, "XP-2000"); }
};

// Starts `body` in a child process; the children of a call start at once.
std::vector<pid_t> Spawn(int count, int (*body)(int)) {
  platform::RegCloseHives();  // no store connection crosses a fork
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body(i));
    children.push_back(pid);
  }
  return children;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StartAndIncrement(int) {
  LibRegistry* registry = new LibRegistry("OLMIRA");
  registry->IncrementPatientCounter("MNAF");
  delete registry;
  return 0;
}

// A program started right after another one's first copy became visible: the
// moment when the first start's migration is still owed.
int StartOnceTheCopyShowsAndIncrement(int) {
  const std::string hive = std::getenv("OLMIRA_USER_HIVE");
  for (;;) {
    if (fs::exists(hive) && GetText(HKEY_CURRENT_USER, kProduct, "XP-2000")) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return StartAndIncrement(0);
}

TEST_F(PatientMigration, ProgramsIncrementingDuringTheFirstStartLoseNoCounter) {
  // A tree that takes a while to copy, so that the others queue behind the first.
  for (int key = 0; key < 200; ++key) {
    PutText(HKEY_LOCAL_MACHINE, kProduct + "\\Tree\\K" + std::to_string(key), "Name", "key");
  }
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "MNAF", 300);
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "CD34", 17);
  constexpr int kPrograms = 6;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    NewUser();
    std::vector<pid_t> programs = Spawn(1, StartAndIncrement);
    for (const pid_t pid : Spawn(kPrograms - 1, StartOnceTheCopyShowsAndIncrement)) programs.push_back(pid);
    std::vector<int> codes;
    for (const pid_t pid : programs) codes.push_back(Wait(pid));
    EXPECT_EQ(codes, std::vector<int>(kPrograms, 0));
    EXPECT_EQ(Registry().GetPatientCounter("MNAF"), 300 + kPrograms);
    EXPECT_EQ(Registry().GetPatientCounter("CD34"), 17);
    EXPECT_EQ(Marker(), "");
    delete m_registry;
    m_registry = nullptr;
  }
}

TEST_F(PatientMigration, AMigrationThatCouldNotRunIsTriedAgainAtTheNextStart) {
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "AB12", 5);
  fs::remove_all(DataFolder());  // provisioned, not made yet

  Registry();
  EXPECT_FALSE(fs::exists(BaseIni()));
  EXPECT_NE(Marker(), "") << "the copy is made, the migration still owed";
  EXPECT_TRUE(Get(HKEY_CURRENT_USER, kProduct + "\\Sessions\\default", "DefaultPath"));
  EXPECT_TRUE(m_trace.Contains("not migrated")) << m_trace.text();

  fs::create_directories(DataFolder());
  delete m_registry;
  m_registry = nullptr;
  Registry();
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), "[Patients]\r\nAB12=5\r\n");
  EXPECT_EQ(Marker(), "");

  // Done is done: a base INI removed afterwards is not filled again.
  fs::remove(BaseIni());
  delete m_registry;
  m_registry = nullptr;
  Registry();
  EXPECT_FALSE(fs::exists(BaseIni()));
}

TEST_F(PatientMigration, NothingToMigrateCountsAsDone) {
  Registry();
  EXPECT_FALSE(fs::exists(BaseIni()));
  EXPECT_EQ(Marker(), "");
}

constexpr int kCounters = 2000;

int StartOnly(int) {
  delete new LibRegistry("OLMIRA");
  return 0;
}

std::string AllCounters() {
  std::string ini = "[Patients]\r\n";
  for (int i = 0; i < kCounters; ++i) ini += "P" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  return ini;
}

TEST_F(PatientMigration, AStartKilledInTheMiddleLeavesNoHalfFile) {
  platform::RegTransaction(HKEY_LOCAL_MACHINE, [] {
    for (int i = 0; i < kCounters; ++i) {
      PutNumber(HKEY_LOCAL_MACHINE, kPatients, ("P" + std::to_string(i)).c_str(), static_cast<std::uint32_t>(i));
    }
    return platform::ERROR_SUCCESS;
  });
  const std::string complete = AllCounters();

  // How long a whole first start takes here.
  NewUser();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Spawn(1, StartOnly).front()), 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(testsupport::ReadFile(BaseIni()) == complete);

  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("killed after " + std::to_string(round) + "/" + std::to_string(kRounds) + " of a start");
    NewUser();
    const pid_t child = Spawn(1, StartOnly).front();
    std::this_thread::sleep_for(whole * round / kRounds);
    ::kill(child, SIGKILL);
    Wait(child);
    // No half file: none, or every counter (its text is too long to print).
    if (fs::exists(BaseIni())) {
      EXPECT_TRUE(testsupport::ReadFile(BaseIni()) == complete) << fs::file_size(BaseIni()) << " bytes";
    }
    // The next start finishes what the killed one owed.
    ASSERT_EQ(Wait(Spawn(1, StartOnly).front()), 0);
    EXPECT_TRUE(testsupport::ReadFile(BaseIni()) == complete) << fs::file_size(BaseIni()) << " bytes";
    EXPECT_EQ(Marker(), "");
  }
}

}  // namespace
}  // namespace settingstest

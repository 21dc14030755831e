// The hive files behind the registry store: where they are, how they are
// made, read-only hives, files that are not hives, several processes at once
// and a writer killed in the middle of a transaction.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Registry.h"
#include "RegistryTestSupport.h"
#include "TestSupport.h"

using namespace platform;
using registrytest::Create;
using registrytest::IntegrityCheck;
using registrytest::GetText;
using registrytest::Key;
using registrytest::SetText;
using testsupport::ScopedVariable;

namespace {

namespace fs = std::filesystem;

// Returns the permission and special bits (07777), or 0 if stat fails, so a missing file never
// equals an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs `child` in a forked process; returns its exit code (or 128 + signal).
int RunInChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int code = child();
    // _Exit skips atexit handlers and static destructors, so the child does not run the test
    // runner's cleanup a second time.
    std::_Exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives the exit code, or 128 plus the signal number: a child killed by SIGKILL (9) yields 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RegistryHiveTest : public ::testing::Test {
 protected:
  // Each test starts with private hives, so the environment variables and files changed below stay
  // inside the test.
  testsupport::PrivateHives m_hives;
};

TEST_F(RegistryHiveTest, UserHiveIsMadeWithItsFolderForItsOwnerOnly) {
  const std::string folder = m_hives.dir().str() + "/config/olmira";
  const std::string path = folder + "/user.hive";
  ScopedVariable user("OLMIRA_USER_HIVE", path.c_str());
  // The hives are closed so that the next call reads OLMIRA_USER_HIVE again.
  RegCloseHives();
  EXPECT_EQ(path, RegHivePath(HKEY_CURRENT_USER));
  Key key;
  // Opening the root for reading is enough to create the hive file and its missing folders.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, KEY_READ, key.out()));
  // The file is 0600 and its folder 0700, so only the owner can reach the user hive.
  EXPECT_EQ(0600u, ModeOf(path));
  EXPECT_EQ(0700u, ModeOf(folder));
  EXPECT_TRUE(RegHiveWritable(HKEY_CURRENT_USER));
  key.Reset();
  RegCloseHives();

  // Without the variable: $XDG_CONFIG_HOME/olmira/user.hive, else ~/.config/olmira/user.hive.
  ScopedVariable noUser("OLMIRA_USER_HIVE", nullptr);
  {
    // XDG_CONFIG_HOME is used when set, and the olmira folder is added below it.
    ScopedVariable xdg("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ("/somewhere/config/olmira/user.hive", RegHivePath(HKEY_CURRENT_USER));
  }
  ScopedVariable noXdg("XDG_CONFIG_HOME", nullptr);
  ScopedVariable home("HOME", "/home/someone");
  // Without both variables the path is built from HOME.
  EXPECT_EQ("/home/someone/.config/olmira/user.hive", RegHivePath(HKEY_CURRENT_USER));
  ScopedVariable noMachine("OLMIRA_MACHINE_HIVE", nullptr);
  // The machine hive has a fixed default path when its variable is unset.
  EXPECT_EQ("/var/lib/olmira/machine.hive", RegHivePath(HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryHiveTest, MachineHiveIsMadeOnlyByACreate) {
  const std::string path = m_hives.machinePath();
  Key key;
  // Unlike the user hive, which an open creates, opening a key of a machine hive whose file does
  // not exist fails with file-not-found.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, key.out()));
  std::uint32_t count = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryInfoKey(HKEY_LOCAL_MACHINE, &count, nullptr, nullptr));
  std::string problem;
  // The check reports the missing file and names its path.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegCheckHive(HKEY_LOCAL_MACHINE, &problem));
  EXPECT_NE(std::string::npos, problem.find(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(RegHiveWritable(HKEY_LOCAL_MACHINE));  // a create could make it

  // A create, even one asking only for read access, makes the machine hive.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", &key, KEY_READ));
  EXPECT_TRUE(fs::exists(path));
  // The machine hive is 0644, readable by everyone, unlike the user hive's 0600.
  EXPECT_EQ(0644u, ModeOf(path));
  EXPECT_EQ(ERROR_SUCCESS, RegCheckHive(HKEY_LOCAL_MACHINE, &problem));
  EXPECT_EQ("", problem);
  // No temporary file is left beside the hive.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_hives.dir().path())) {
    names.push_back(entry.path().filename().string());
  }
  for (const std::string& name : names) EXPECT_EQ(std::string::npos, name.find(".new-")) << name;
}

TEST_F(RegistryHiveTest, ClosingTheHivesReadsTheEnvironmentAgain) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Where", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Hive", "first"));
  key.Reset();
  RegCloseHives();
  const std::string second = m_hives.dir().str() + "/second.hive";
  {
    ScopedVariable user("OLMIRA_USER_HIVE", second.c_str());
    // With the variable pointing at another path, the key is not found, so the handle does not
    // come from the hive opened earlier.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, "Where", KEY_READ, key.out()));
    EXPECT_EQ(second, RegHivePath(HKEY_CURRENT_USER));
    RegCloseHives();
  }
  // Once the variable is restored and the hives are closed again, the first hive is read again
  // with its value.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Where", KEY_READ, key.out()));
  EXPECT_EQ("first", GetText(key.get(), "Hive"));
  // A handle that outlives its hive fails instead of reaching the next one.
  RegCloseHives();
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueEx(key.get(), "Hive", nullptr, nullptr, nullptr));
}

// A hive whose file has no write permission bit is read-only, even for root.
class ReadOnlyHiveTest : public RegistryHiveTest {
 protected:
  // One value is written into the machine hive and the hives are closed before every write bit is
  // removed, so no open connection holds the file.
  void SetUp() override {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", &key));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "PathApplications", "/opt/olmira"));
    key.Reset();
    RegCloseHives();
    ASSERT_EQ(0, ::chmod(m_hives.machinePath().c_str(), 0444));
  }

  // The checks every read-only hive must pass; returns the number of failures
  // (for use in a child process too).
  static int CheckReadOnly() {
    // Failures are counted by hand so that a forked child can report them through its exit code.
    // ADD_FAILURE also records each one in the process that runs the checks.
    int failures = 0;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) {
        ++failures;
        ADD_FAILURE() << what;
      }
    };
    Key key, other;
    expect(!RegHiveWritable(HKEY_LOCAL_MACHINE), "hive reported writable");
    expect(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", KEY_READ, key.out()) ==
               ERROR_SUCCESS,
           "read open");
    expect(GetText(key.get(), "PathApplications") == "/opt/olmira", "read value");
    // Creating an existing key for reading succeeds, because opening it needs no write.
    expect(Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", &other, KEY_READ) == ERROR_SUCCESS,
           "create of an existing key for reading");
    expect(Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", &other, KEY_WRITE) ==
               ERROR_ACCESS_DENIED,
           "create for writing");
    expect(Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", &other, KEY_ALL_ACCESS) ==
               ERROR_ACCESS_DENIED,
           "create for all access");
    // A create that would have to make a key is refused even when it asks only for read access.
    expect(Create(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\New", &other, KEY_READ) == ERROR_ACCESS_DENIED,
           "create of a missing key");
    expect(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_WRITE, other.out()) == ERROR_ACCESS_DENIED,
           "open for writing");
    // A write through the root handle itself is refused too.
    expect(SetText(HKEY_LOCAL_MACHINE, "V", "x") == ERROR_ACCESS_DENIED, "write through the root");
    expect(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA") == ERROR_ACCESS_DENIED,
           "delete");
    // Even a transaction whose body writes nothing is refused.
    expect(RegTransaction(HKEY_LOCAL_MACHINE, [] { return ERROR_SUCCESS; }) == ERROR_ACCESS_DENIED,
           "transaction");
    return failures;
  }
};

TEST_F(ReadOnlyHiveTest, RefusesEveryWriteButReads) {
  const std::string before = testsupport::ReadFile(m_hives.machinePath());
  CheckReadOnly();
  RegCloseHives();
  // Neither the file's bytes nor its mode changed, so the reads did not touch the file.
  EXPECT_EQ(before, testsupport::ReadFile(m_hives.machinePath()));
  EXPECT_EQ(0444u, ModeOf(m_hives.machinePath()));
}

TEST_F(ReadOnlyHiveTest, IsReadByAUserWhoMayNotWriteItsFolder) {
  // As another user, in a folder nobody else may write, no journal files can
  // be made beside the hive.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // With a 0755 folder only the owner may create files there, so the child, once it has switched
  // user, cannot make journal files beside the hive.
  ASSERT_EQ(0, ::chmod(m_hives.dir().str().c_str(), 0755));
  const int failures = RunInChild([] {
    // The group is set first, because after the user id is dropped setgid is no longer permitted.
    // 99 marks a failed switch, far above any count of failed checks.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
    return CheckReadOnly();
  });
  EXPECT_EQ(0, failures);
}

TEST_F(RegistryHiveTest, AHiveOfTheFirstSchemaIsBroughtUpToDate) {
  // A hive as the first version of the store made it: no count of subkeys.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_hives.userPath().c_str(), &db));
    // The hive is built by hand: key ids 1 to 4 are the root, Software and two subkeys of
    // Software, with one string value under id 3, schema version 1 and WAL mode.
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(db,
                           "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE, name TEXT NOT NULL,"
                           " fold TEXT NOT NULL, class TEXT NOT NULL, last_write INTEGER NOT NULL);"
                           "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
                           "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                           " seq INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
                           " data BLOB NOT NULL, PRIMARY KEY(key, seq)) WITHOUT ROWID;"
                           "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
                           "INSERT INTO keys VALUES(1, NULL, '', '', '', 0), (2, 1, 'Software', 'SOFTWARE', '', 0),"
                           " (3, 2, 'Trabeq', 'TRABEQ', '', 0), (4, 2, 'Other', 'OTHER', '', 0);"
                           "INSERT INTO vals VALUES(3, 1, 'Kept', 'KEPT', 1, 'yes');"
                           "PRAGMA application_id = 1330400594; PRAGMA user_version = 1;"
                           "PRAGMA journal_mode = WAL;",
                           nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  Key software, trabeq;
  // The first open of the old hive must bring it up to date, and the checks that follow show the
  // counts and the order work afterwards.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, software.out()));
  std::uint32_t subkeys = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(software.get(), &subkeys, nullptr, nullptr));
  EXPECT_EQ(2u, subkeys);
  char name[16];
  // Index 1 giving Trabeq here, and index 0 giving Made later, fit enumeration in name order
  // rather than in id order.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKey(software.get(), 1, name, sizeof name));
  EXPECT_STREQ("Trabeq", name);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(software.get(), "Trabeq", KEY_READ, trabeq.out()));
  EXPECT_EQ("yes", GetText(trabeq.get(), "Kept"));
  // Software still has subkeys, so it cannot be deleted on its own.
  EXPECT_EQ(ERROR_KEY_HAS_CHILDREN, RegDeleteKey(HKEY_CURRENT_USER, "Software"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(software.get(), "Other"));
  Key made;
  ASSERT_EQ(ERROR_SUCCESS, Create(software.get(), "Made", &made));  // a fresh id, past every old one
  ASSERT_EQ(ERROR_SUCCESS, SetText(made.get(), "New", "new"));
  // The old value is still found after the new key was made, so the new key did not take over an
  // existing id.
  EXPECT_EQ("yes", GetText(trabeq.get(), "Kept"));
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKey(software.get(), 0, name, sizeof name));
  EXPECT_STREQ("Made", name);
  made.Reset();
  software.Reset();
  trabeq.Reset();
  RegCloseHives();
  // All handles are released and the hives closed before the file is checked directly.
  EXPECT_EQ("ok", IntegrityCheck(m_hives.userPath()));
}

TEST_F(RegistryHiveTest, FilesThatAreNotHivesAreRefusedAndLeftAlone) {
  // A database of another program.
  const std::string foreign = m_hives.dir().str() + "/foreign.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &db));
    // The table has the name keys, as in a hive, but a different shape.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1)",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  // A hive cut short.
  const std::string truncated = m_hives.dir().str() + "/truncated.hive";
  {
    ScopedVariable user("OLMIRA_USER_HIVE", truncated.c_str());
    RegCloseHives();
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", &key));
    for (int i = 0; i < 200; ++i) {
      // 200 values of 200 bytes, about 40,000 bytes, make the file much longer than the 4,196
      // bytes it is cut to.
      ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), ("Value" + std::to_string(i)).c_str(), std::string(200, 'v')));
    }
    key.Reset();
    RegCloseHives();
    // The cut leaves the hive's first part whole and drops the rest of its data.
    fs::resize_file(truncated, 4096 + 100);
  }
  const std::string text =
      m_hives.dir().WriteFile("notes.txt", "[Patients]\nCount=3\n").string();
  const std::string garbage = m_hives.dir().WriteFile("garbage.hive", std::string(5000, '\xA5')).string();

  // Each file must be refused by the check, with ERROR_BADDB and its path in the message, and by
  // writes and reads, and must be left byte for byte as it was with no -wal file beside it.
  for (const std::string& path : {foreign, truncated, text, garbage}) {
    const std::string before = testsupport::ReadFile(path);
    ScopedVariable user("OLMIRA_USER_HIVE", path.c_str());
    // The hives are closed so that the next call opens the file now named by the variable.
    RegCloseHives();
    std::string problem;
    EXPECT_EQ(ERROR_BADDB, RegCheckHive(HKEY_CURRENT_USER, &problem)) << path;
    EXPECT_NE(std::string::npos, problem.find(path)) << problem;
    Key key;
    EXPECT_NE(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", &key)) << path;
    EXPECT_NE(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "V", "x")) << path;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, key.out())) << path;
    RegCloseHives();
    EXPECT_EQ(before, testsupport::ReadFile(path)) << path;
    EXPECT_FALSE(fs::exists(path + "-wal")) << path;
  }
}

// What this process has read before is not served again once another
// process changed it; a forked child uses a connection of its own.
TEST_F(RegistryHiveTest, ChangesOfAnotherProcessShowAtOnce) {
  Key key, x;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Watched", &key));
  for (const char* name : {"x", "y"}) ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, &x));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "a", "first"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "b", "b"));
  // x now holds a read handle on Watched\x, the key that the child deletes.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Watched\\x", KEY_READ, x.out()));
  auto subkeys = [&] {
    std::string names;
    char name[16];
    for (std::uint32_t i = 0; RegEnumKey(key.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i) names += name;
    return names;
  };
  auto values = [&] {
    std::string names;
    char name[16];
    std::uint32_t length = sizeof name;
    for (std::uint32_t i = 0; RegEnumValue(key.get(), i, name, &length, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = sizeof name) {
      names += name;
    }
    return names;
  };
  ASSERT_EQ("xy", subkeys());
  ASSERT_EQ("ab", values());
  ASSERT_EQ("first", GetText(key.get(), "a"));
  // The last-write time is read before the child runs, so its later change shows that the child's
  // writes updated it.
  const FileTime before = registrytest::LastWrite(key.get());

  // The child inherits this process's open hive and handles; it must not use them.
  const int failures = RunInChild([&] {
    int bad = 0;
    // A handle inherited from the parent gives back GetText's error text instead of the parent's
    // data.
    if (GetText(key.get(), "a") != "<error 6>") ++bad;  // a handle of the parent
    Key own, made;
    // 100 marks a failed open, well above the count of failed changes.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Watched", KEY_ALL_ACCESS, own.out()) != ERROR_SUCCESS) return 100;
    if (SetText(own.get(), "a", "second") != ERROR_SUCCESS) ++bad;
    if (SetText(own.get(), "c", "c") != ERROR_SUCCESS) ++bad;
    if (RegDeleteKey(own.get(), "x") != ERROR_SUCCESS) ++bad;
    if (Create(own.get(), "z", &made) != ERROR_SUCCESS) ++bad;
    return bad;
  });
  ASSERT_EQ(0, failures);

  // Each change shows at once through handles this process opened before the child ran.
  EXPECT_EQ("second", GetText(key.get(), "a"));
  EXPECT_EQ("abc", values());
  // The subkeys are yz: x was deleted and z added, listed in name order.
  EXPECT_EQ("yz", subkeys());
  EXPECT_NE(before, registrytest::LastWrite(key.get()));
  Key gone;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, "Watched\\x", KEY_READ, gone.out()));
  // The handle opened on x now reports the key as deleted, not as missing.
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryInfoKey(x.get(), nullptr, nullptr, nullptr));
  // This process's connection survived the child's exit.
  EXPECT_EQ(ERROR_SUCCESS, SetText(key.get(), "d", "d"));
  key.Reset();
  x.Reset();
  RegCloseHives();
  EXPECT_EQ("ok", IntegrityCheck(m_hives.userPath()));
}

// An empty file holds nothing to lose: it is made a hive (a creation cut
// short leaves one), unless it may not be written.
TEST_F(RegistryHiveTest, AnEmptyFileBecomesAHive) {
  // An empty user hive file is taken as a hive still to be made.
  m_hives.dir().WriteFile("user.hive", "");
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software", &key));
  key.Reset();
  RegCloseHives();
  EXPECT_EQ("ok", IntegrityCheck(m_hives.userPath()));

  // A read-only empty file cannot be made a hive, so the check reports it bad and the file keeps
  // size 0.
  const std::string frozen = m_hives.dir().WriteFile("frozen.hive", "").string();
  ASSERT_EQ(0, ::chmod(frozen.c_str(), 0444));
  ScopedVariable user("OLMIRA_USER_HIVE", frozen.c_str());
  std::string problem;
  EXPECT_EQ(ERROR_BADDB, RegCheckHive(HKEY_CURRENT_USER, &problem));
  EXPECT_NE(std::string::npos, problem.find(frozen));
  RegCloseHives();
  EXPECT_EQ(0u, fs::file_size(frozen));
}

TEST_F(RegistryHiveTest, SeveralProcessesWriteOneHiveAtOnce) {
  Key shared;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Shared", &shared));
  shared.Reset();
  RegCloseHives();  // no connection crosses a fork

  constexpr int kWriters = 4;
  constexpr int kWrites = 150;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        Key key;
        // Each writer makes and fills its own subkey, and they share only the Shared key itself.
        const std::string own = "Shared\\Writer" + std::to_string(w);
        if (Create(HKEY_CURRENT_USER, own.c_str(), &key) != ERROR_SUCCESS) ++failures;
        if (SetText(key.get(), ("V" + std::to_string(i)).c_str(), "x") != ERROR_SUCCESS) ++failures;
        const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
        // key is reused here, so after this line it holds Shared rather than the writer's own key.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS ||
            SetText(key.get(), name.c_str(), name) != ERROR_SUCCESS) {
          ++failures;
        }
        // Passes 0, 10, up to 140 make 15 transactions per writer, each adding one value with a _t
        // suffix.
        if (i % 10 == 0) {
          // Every tenth write goes in a transaction with a read of the others' work.
          const LSTATUS status = RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
            std::uint32_t values = 0;
            // The value count read inside the transaction becomes the text of the new value, so
            // the read and the write happen under one lock.
            if (LSTATUS s = RegQueryInfoKey(key.get(), nullptr, &values, nullptr)) return s;
            return SetText(key.get(), (name + "_t").c_str(), std::to_string(values));
          });
          if (status != ERROR_SUCCESS) ++failures;
        }
      }
      // The child exits 1 if any step failed and 0 otherwise.
      std::_Exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_READ, key.out()));
  std::uint32_t subkeys = 0, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), &subkeys, &values, nullptr));
  // Shared holds exactly the four Writer subkeys.
  EXPECT_EQ(static_cast<std::uint32_t>(kWriters), subkeys);
  // Each writer puts 150 W values and 15 transaction values directly in Shared: 4 × 165 = 660.
  EXPECT_EQ(static_cast<std::uint32_t>(kWriters * (kWrites + kWrites / 10)), values);
  for (int w = 0; w < kWriters; ++w) {
    Key own;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(key.get(), ("Writer" + std::to_string(w)).c_str(), KEY_READ, own.out()));
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(own.get(), nullptr, &values, nullptr));
    // Each writer's own key holds its 150 V values.
    EXPECT_EQ(static_cast<std::uint32_t>(kWrites), values);
  }
  RegCloseHives();
  EXPECT_EQ("ok", IntegrityCheck(m_hives.userPath()));
}

TEST_F(RegistryHiveTest, AWriterKilledInTheMiddleLeavesTheHiveAsItWas) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Before", "kept"));
  key.Reset();
  RegCloseHives();
  // The file's bytes are taken after closing, so that they can be compared exactly at the end.
  const std::string before = testsupport::ReadFile(m_hives.userPath());

  // The pipe lets the child tell the parent when it is deep inside the transaction.
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe(pipeEnds));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    // The body loops until the process is killed, so the transaction never commits. It cycles
    // through 500 keys and adds a new value on every pass.
    RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
      Key own;
      for (int i = 0;; ++i) {
        const std::string path = "Software\\Trabeq\\OLMIRA\\Import\\K" + std::to_string(i % 500);
        if (LSTATUS s = Create(HKEY_CURRENT_USER, path.c_str(), &own)) return s;
        if (LSTATUS s = SetText(own.get(), ("V" + std::to_string(i)).c_str(), std::string(300, 'i'))) {
          return s;
        }
        // After 20,001 values of 300 bytes, about 6 MB of data, the child signals that it is ready
        // to be killed.
        if (i == 20000) {
          const char ready = 'r';
          if (::write(pipeEnds[1], &ready, 1) != 1) return ERROR_CANTOPEN;
        }
      }
    });
    std::_Exit(3);  // not reached: the parent kills us while we write
  }
  ::close(pipeEnds[1]);
  char ready = 0;
  // The read blocks until the child has written its ready byte.
  ASSERT_EQ(1, ::read(pipeEnds[0], &ready, 1));
  ::close(pipeEnds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The journal holds pages of the unfinished transaction.
  EXPECT_GT(fs::file_size(m_hives.userPath() + "-wal"), 1'000'000u);

  // The check opens the hive file directly, and it must report sound data even with the journal
  // left behind.
  EXPECT_EQ("ok", IntegrityCheck(m_hives.userPath()));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", KEY_READ, key.out()));
  EXPECT_EQ("kept", GetText(key.get(), "Before"));
  // subkeys starts at 9 so that the expected 0 can only come from the call.
  std::uint32_t subkeys = 9, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), &subkeys, &values, nullptr));
  // The subkey tree written inside the transaction is absent, and only the value from before
  // remains.
  EXPECT_EQ(0u, subkeys);
  EXPECT_EQ(1u, values);
  key.Reset();
  RegCloseHives();
  // After closing, the file's bytes equal the snapshot, so none of the child's writes reached the
  // main file.
  EXPECT_EQ(before, testsupport::ReadFile(m_hives.userPath()));
}

}  // namespace

namespace {

// A tmpfs of a few pages, mounted for the object's lifetime (root only).
class SmallDisk {
 public:
  // The mount needs root. If it fails, m_mounted stays false and the test skips.
  explicit SmallDisk(const std::string& folder) : m_folder(folder) {
    fs::create_directories(folder);
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  // MNT_DETACH unmounts lazily, so the unmount also goes through while hive files on the disk are
  // still open.
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  // Copies are refused because two objects would unmount the same folder.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return m_mounted; }
  // Takes every free block of the disk.
  void Fill() const {
    // O_APPEND keeps every write at the end of the file, and the loop stops when a write makes no
    // progress, which leaves less than a block free.
    const int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  // Removing the filler gives its blocks back to the disk.
  void Free() const { fs::remove(m_folder + "/filler"); }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

}  // namespace

// A full disk leaves a healthy hive readable; writes say the disk is full.
TEST_F(RegistryHiveTest, AFullDiskLeavesTheHiveReadableAndWritesSaySo) {
  const SmallDisk disk(m_hives.dir().str() + "/small");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace)";
  const std::string path = m_hives.dir().str() + "/small/user.hive";
  // The user hive is placed on the small disk so that filling the disk reaches the hive's own
  // files.
  ScopedVariable user("OLMIRA_USER_HIVE", path.c_str());
  RegCloseHives();
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Kept", "before the disk filled"));

  // Open while the disk fills: a write that finds no space.
  disk.Fill();
  // 100,000 bytes cannot fit once the disk is full. The write reports the full disk, and the
  // earlier value can still be read.
  EXPECT_EQ(ERROR_DISK_FULL, SetText(key.get(), "Big", std::string(100000, 'b')));
  EXPECT_EQ("before the disk filled", GetText(key.get(), "Kept"));
  key.Reset();

  // Opened anew on the full disk: the journal files cannot be made.
  RegCloseHives();
  // Closing the hives removed the -shm file, so reopening must make it anew on the full disk.
  ASSERT_FALSE(fs::exists(path + "-shm"));
  disk.Fill();  // what the closing freed
  std::string problem;
  // The check still passes because the data is sound, and only the write side is lost.
  EXPECT_EQ(ERROR_SUCCESS, RegCheckHive(HKEY_CURRENT_USER, &problem)) << problem;
  EXPECT_FALSE(RegHiveWritable(HKEY_CURRENT_USER));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq", KEY_READ, key.out()));
  EXPECT_EQ("before the disk filled", GetText(key.get(), "Kept"));
  // Writes through the root and creates of new keys both report the full disk.
  EXPECT_EQ(ERROR_DISK_FULL, SetText(HKEY_CURRENT_USER, "V", "x"));
  Key other;
  EXPECT_EQ(ERROR_DISK_FULL, Create(HKEY_CURRENT_USER, "Software\\New", &other));
  key.Reset();

  disk.Free();
  RegCloseHives();
  // With the space freed and the hives reopened, writes work again.
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "V", "after"));
  EXPECT_EQ("after", GetText(HKEY_CURRENT_USER, "V"));
  RegCloseHives();
  EXPECT_EQ("ok", IntegrityCheck(path));
}

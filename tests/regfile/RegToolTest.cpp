// olmira-reg run as a real process against private hives: its commands, exit
// statuses and messages, and an import killed half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Registry.h"
#include "TestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

using testsupport::ReadFile;

// status holds the exit code, or -1 when the child did not exit normally, for example when a
// signal ended it.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the tool with its output going to files in `dir`.
pid_t Spawn(const std::vector<std::string>& args, const testsupport::TempDir& dir, const std::string& input) {
  // The test's own connections go first; the child opens the hives itself.
  platform::RegCloseHives();
  // Both files are truncated on each spawn, so every run's output is read on its own.
  const std::string outPath = dir.str() + "/out", errPath = dir.str() + "/err";
  std::vector<char*> argv;
  std::string program = OLMIRA_REG_TOOL;
  argv.push_back(program.data());
  // execv takes non-const char*, so the arguments are copied into strings that stay alive and
  // writable until execv runs.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  // execv needs the argument array to end with a null pointer.
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // An empty input sends /dev/null to standard input, so a command that reads it sees end of
    // file at once instead of waiting.
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child exits 126 if a file could not be opened and 127 below if execv returned. Both
    // differ from the 0, 1 and 2 that the tests expect from the tool.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent returns at once, so the caller must waitpid the child to collect its status.
  return pid;
}

// Each run gets a fresh temporary folder for out and err, and the files are read only after
// waitpid has returned, so all of the output has been written.
Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  const testsupport::TempDir dir;
  const pid_t pid = Spawn(args, dir, input);
  int wait = 0;
  ::waitpid(pid, &wait, 0);
  Result result;
  // A child killed by a signal gives -1, which no case expects.
  result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  result.out = ReadFile(dir.path() / "out");
  result.err = ReadFile(dir.path() / "err");
  return result;
}

// Records a failed export without stopping the test and returns whatever `text` holds.
std::string Export(platform::HKEY root, const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(regfile::ExportRegKey(root, path, &text, &error)) << error;
  return text;
}

// Every tool run inherits the environment set up by PrivateHives, so the child process works on
// the same private hives as the test.
class Tool : public testing::Test {
 protected:
  testsupport::PrivateHives m_hives;
};

TEST_F(Tool, SetQueryAndDelete) {
  const std::string key = "HKCU\\Software\\Trabeq\\OLMIRA";
  // Without -t the value is stored as a string, which the query below shows as REG_SZ.
  EXPECT_EQ(RunTool({"set", key, "CurrentSession", "default"}).status, 0);
  // -t and --type both take the type, either as REG_DWORD or in the .reg spelling dword or hex(b).
  EXPECT_EQ(RunTool({"set", key, "Count", "42", "-t", "REG_DWORD"}).status, 0);
  // A 0x prefix is accepted. 0xFFFFFFFF is the largest dword and is printed back in lower case.
  EXPECT_EQ(RunTool({"set", key, "Mask", "0xFFFFFFFF", "--type", "dword"}).status, 0);
  // A qword is given as 16 hex digits, and query prints them back in the same order.
  EXPECT_EQ(RunTool({"set", key, "Quad", "0102030405060708", "--type", "hex(b)"}).status, 0);
  // Hex bytes are given comma-separated, and query prints them joined in upper case as 01FF.
  EXPECT_EQ(RunTool({"set", key, "Blob", "01,ff", "-t", "hex"}).status, 0);
  // The empty value name sets the default value, which query shows as (Default). The Sessions key
  // on the way is created too.
  EXPECT_EQ(RunTool({"set", key + "\\Sessions\\default", "", "x"}).status, 0);

  // A plain query lists the values in the order they were set, then a blank line, then only the
  // names of the direct subkeys.
  Result query = RunTool({"query", "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA"});
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out,
            "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\n"
            "    CurrentSession    REG_SZ    default\n"
            "    Count    REG_DWORD    0x2a\n"
            "    Mask    REG_DWORD    0xffffffff\n"
            "    Quad    REG_QWORD    0102030405060708\n"
            "    Blob    REG_BINARY    01FF\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\n");
  // Root names match without regard to case. --recursive prints each key with its values, with a
  // blank line between keys.
  query = RunTool({"query", "--recursive", "hkcu\\Software\\Trabeq\\OLMIRA\\Sessions"});
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out,
            "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default\n"
            "    (Default)    REG_SZ    x\n");

  EXPECT_EQ(RunTool({"delete", key, "Count"}).status, 0);
  // Deleting the same value a second time exits with status 1 and a not-found message.
  const Result again = RunTool({"delete", key, "Count"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not found"), std::string::npos) << again.err;
  // A key that has a subkey is deleted together with it.
  EXPECT_EQ(RunTool({"delete", key + "\\Sessions"}).status, 0);
  EXPECT_EQ(RunTool({"query", key + "\\Sessions\\default"}).status, 1);
  // Count is gone and Sessions no longer shows, while the other values keep the order in which
  // they were set.
  EXPECT_EQ(RunTool({"query", key}).out,
            "HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\n"
            "    CurrentSession    REG_SZ    default\n"
            "    Mask    REG_DWORD    0xffffffff\n"
            "    Quad    REG_QWORD    0102030405060708\n"
            "    Blob    REG_BINARY    01FF\n");
}

struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string message;  // a piece of standard error (or of standard output for help)
};

TEST_F(Tool, ExitStatusesAndMessages) {
  // Status 2 marks usage errors found before the store is touched: a bad subcommand, key, type,
  // number or the root itself. Status 1 marks failures met in the store, a missing key or file. An
  // empty message matches any text.
  const std::vector<ExitCase> cases = {
      {{"--help"}, 0, "import"},
      {{}, 2, "subcommand"},
      {{"frob"}, 2, "subcommand"},
      {{"query"}, 2, "KEY"},
      {{"query", "HKCR\\x"}, 2, "does not start with HKLM"},
      {{"set", "HKCU\\A", "n", "x", "-t", "REG_FOO"}, 2, "unknown type 'REG_FOO'"},
      {{"set", "HKCU\\A", "n", "4294967296", "-t", "dword"}, 2, "not a number"},
      {{"set", "HKCU\\A", "n", "-1", "-t", "dword"}, 2, ""},
      {{"set", "HKCU\\A", "n", "0g", "-t", "hex(2)"}, 2, "not a list of hex bytes"},
      {{"query", "HKCU\\Missing"}, 1, "HKEY_CURRENT_USER\\Missing"},
      {{"export", "HKLM\\Missing"}, 1, "HKEY_LOCAL_MACHINE\\Missing"},
      {{"delete", "HKCU\\Missing"}, 1, "HKEY_CURRENT_USER\\Missing"},
      {{"delete", "HKCU"}, 2, "refusing to delete the root key"},
      {{"import", m_hives.dir().str() + "/none.reg"}, 1, "none.reg"},
  };
  for (const ExitCase& row : cases) {
    std::string shown;
    // shown is the command line, printed with each failure so the failing row can be found.
    for (const std::string& arg : row.args) shown += arg + " ";
    const Result result = RunTool(row.args);
    EXPECT_EQ(result.status, row.status) << shown << "\n" << result.err;
    // Help goes to standard output, so the row with status 0 looks there and every other row looks
    // in standard error.
    const std::string& where = row.status == 0 ? result.out : result.err;
    EXPECT_NE(where.find(row.message), std::string::npos) << shown << "\n" << where;
  }
}

TEST_F(Tool, ImportAndExportFiles) {
  const std::string bad = m_hives.dir().WriteFile("demo.reg",
      "Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Demo]\n\"a\"=\"b\n").string();
  const Result refused = RunTool({"import", bad});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "olmira-reg: " + bad + ":4: unterminated string\n");

  const std::string good = m_hives.dir().WriteFile("good.reg",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Demo]\n\"a\"=\"b\"\n\"n\"=dword:00000005\n").string();
  // A REGEDIT4 header is accepted as well.
  EXPECT_EQ(RunTool({"import", good}).status, 0);
  // The argument "-" reads the file from standard input. Here that input's header has no blank
  // line after it.
  EXPECT_EQ(RunTool({"import", "-"}, m_hives.dir().WriteFile("stdin.reg",
      "Windows Registry Editor Version 5.00\n[HKCU\\Software\\Demo\\Sub]\n@=\"in\"\n").string()).status, 0);

  const std::string expected =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Demo]\n\"a\"=\"b\"\n\"n\"=dword:00000005\n\n"
      "[HKEY_CURRENT_USER\\Software\\Demo\\Sub]\n@=\"in\"\n\n";
  // Without a file argument the export goes to standard output. Keys come out with their roots
  // spelt in full under the newer header, even for keys that came from the REGEDIT4 file.
  const Result toStdout = RunTool({"export", "HKCU\\Software\\Demo"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, expected);
  const std::string file = m_hives.dir().str() + "/out.reg";
  // With a file argument the same text goes to the file instead.
  EXPECT_EQ(RunTool({"export", "HKEY_CURRENT_USER\\Software\\Demo", file}).status, 0);
  EXPECT_EQ(ReadFile(file), expected);
}

// The hive is opened without a create flag, so a missing file gives "cannot open" instead of a new
// empty database. The callback appends each result row, so a sound file yields exactly "ok".
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    result = "cannot open";
  } else {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] != nullptr ? values[0] : "(null)";
          return 0;
        },
        &result, nullptr);
  }
  // The handle is closed even when the open failed, because sqlite3_open_v2 can return a handle
  // that still needs closing, and sqlite3_close accepts null.
  sqlite3_close(db);
  return result;
}

// A large import killed by SIGKILL while it writes: the hive is as before and
// sound. The import is timed once on a scratch hive pair, then killed at half
// that time; should a busy machine let it finish first, the next attempt
// kills it sooner, on fresh hives.
// check: the shared folders as the README lays them out pass; the layouts it
// warns against, a world-readable counter file and a planted lock link do not.
TEST_F(Tool, CheckNamesWhatStandsInTheWayOfTheSuitesUsers) {
  const std::string root = m_hives.dir().str();
  const std::string system = root + "/system", data = root + "/records";
  // The variable is set for the rest of this scope, and every tool run below inherits it.
  testsupport::ScopedVariable systemDir("OLMIRA_SYSTEM_DIR", system);
  // The machine hive names the records folder, with a trailing slash, that the cases below lay
  // out.
  ASSERT_EQ(0, RunTool({"set", "HKLM\\Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath", data + "/"}).status);
  // folderMode is applied to both folders, arrange then adds files or links, status is the
  // expected exit code, and shown is a piece of standard output.
  struct Case {
    const char* what;
    mode_t folderMode;
    std::function<void()> arrange;
    int status;
    const char* shown;
  };
  const Case cases[] = {
      {"group folders", 02775, [] {}, 0, "No problem found.\n"},
      {"sticky folders", 01777, [] {}, 1, "The sticky bit of"},
      {"group folders without setgid", 0775, [] {}, 1, "take their maker's own group"},
      {"readable counter file", 02775, [&] { m_hives.dir().WriteFile("records/OlmiraBase.ini", "[Patients]\n"); },
       1, "OlmiraBase.ini', which holds patient data"},
      {"planted lock link", 02775, [&] { ::symlink("/etc/passwd", (data + "/OlmiraBase.ini.lock").c_str()); }, 1,
       "OlmiraBase.ini.lock' is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& folder : {system, data}) {
      // Each case starts from freshly made folders, so a file or link left by an earlier case does
      // not carry over.
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      // chmod runs after creation because create_directories applies the umask, and the umask
      // would clear the setgid and sticky bits asked for here.
      ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
    }
    c.arrange();
    // A counter file made by a case is set to 0644, readable by everyone, whatever umask it was
    // made under.
    if (std::filesystem::exists(data + "/OlmiraBase.ini")) ::chmod((data + "/OlmiraBase.ini").c_str(), 0644);
    const Result result = RunTool({"check"});
    EXPECT_EQ(c.status, result.status) << result.out;
    EXPECT_NE(std::string::npos, result.out.find(c.shown)) << result.out;
  }
}

// The tool names every error the store returns, never "error 170".
TEST(ToolMessages, EveryStoreErrorHasAName) {
  using namespace platform;
  // Only the absence of the word is checked for each text. The full-disk text is also checked word
  // for word below.
  for (const LSTATUS status : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_BUSY,
                               ERROR_INVALID_PARAMETER, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_KEY_DELETED,
                               ERROR_KEY_HAS_CHILDREN, ERROR_BADDB, ERROR_CANTOPEN, ERROR_DISK_FULL}) {
    const std::string text = regfile::DescribeStatus(status);
    EXPECT_EQ(text.find("error"), std::string::npos) << status << ": " << text;
  }
  EXPECT_EQ(regfile::DescribeStatus(ERROR_DISK_FULL), "the disk is full");
}

TEST(ToolProcess, ImportKilledHalfWayLeavesTheHiveAsItWas) {
  // The file first deletes the seeded subtree, then writes 120 keys of 200 strings and a blob
  // each, 24,120 values, so the import lasts long enough to be caught while it writes.
  std::string big = "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\Software\\Trabeq]\n\n";
  for (int key = 0; key < 120; ++key) {
    big += "[HKEY_CURRENT_USER\\Software\\Big\\Key" + std::to_string(key) + "]\n";
    for (int value = 0; value < 200; ++value) {
      big += "\"Value" + std::to_string(value) + "\"=\"some text that takes a little room in the hive\"\n";
    }
    big += "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n  16,17\n\n";
  }
  const testsupport::TempDir files;
  const std::string bigFile = files.WriteFile("big.reg", big).string();

  std::chrono::steady_clock::duration full;
  {
    // The scratch hives exist only in this block, so the timed run leaves nothing for the kill
    // attempts. The time covers the whole process, start-up and exit included.
    const testsupport::PrivateHives scratch;
    const auto start = std::chrono::steady_clock::now();
    const Result result = RunTool({"import", bigFile});
    full = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.status, 0) << result.err;
  }

  bool killed = false;
  for (int attempt = 0; attempt < 3 && !killed; ++attempt) {
    const testsupport::PrivateHives hives;
    std::string error;
    ASSERT_TRUE(regfile::ImportRegText("REGEDIT4\n[HKCU\\Software\\Trabeq\\OLMIRA]\n\"CurrentSession\"=\"default\"\n",
                                       "seed.reg", &error)) << error;
    const std::string before = Export(platform::HKEY_CURRENT_USER, "");

    const testsupport::TempDir dir;
    const pid_t pid = Spawn({"import", bigFile}, dir, "");
    // The wait is half, a quarter, then an eighth of the measured time: with full at 800 ms that
    // is 400, 200 and 100 ms.
    std::this_thread::sleep_for(full / (2 << attempt));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int wait = 0;
    ::waitpid(pid, &wait, 0);
    // Only a death by the signal counts. An import that exited first has changed the hive, so the
    // comparison below would not hold, and the next attempt starts on fresh hives.
    killed = WIFSIGNALED(wait);
    if (!killed) continue;

    // Spawn closed this process's connections, so the check reads the file as the killed child
    // left it.
    EXPECT_EQ(IntegrityCheck(hives.userPath()), "ok");
    // The export must equal the seeded tree, so the subtree deletion at the start of the big file
    // was not kept either.
    EXPECT_EQ(Export(platform::HKEY_CURRENT_USER, ""), before);
  }
  EXPECT_TRUE(killed) << "the import always ended before it was killed; it takes "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(full).count() << " ms";
}

}  // namespace

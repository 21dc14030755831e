/*
 * Tests the platform layer's directory search (FindFirstFile, FindNextFile, FindClose and a
 * per-thread GetLastError) and its file status, directory creation and well-known folder helpers.
 * Search runs one full enumeration and collects names, records and the error codes seen after a
 * failed first call or after the final next call; Names and Record then look into that result. The
 * SearchFolder fixture fills a fresh temporary folder before each test, so with "." and ".." every
 * pattern is matched against the same nine entries. Windows builds and other builds compile
 * different tests for folders, status and directory creation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "Platform/FileSystem.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedVariable;

// names and records are parallel, so names[i] is the fileName of records[i]; both stay empty when
// the first call fails, and then only firstError is set.
struct Found {
  std::vector<std::string> names;
  std::vector<platform::FindData> records;
  std::uint32_t firstError = 0;  // error after a failed first call
  std::uint32_t endError = 0;    // error after the last FindNextFile
};

// The first record comes from FindFirstFile, so the do-while stores it before asking FindNextFile
// for more. The last error is read as soon as the loop stops and before FindClose, so endError
// holds the reason FindNextFile gave up. A null handle is returned for no match or a bad path and
// is never passed to FindClose.
Found Search(const std::string& pattern) {
  Found found;
  platform::FindData data;
  platform::FindHandle handle = platform::FindFirstFile(pattern.c_str(), &data);
  if (handle == nullptr) {
    found.firstError = platform::GetLastError();
    return found;
  }
  do {
    found.names.push_back(data.fileName);
    found.records.push_back(data);
  } while (platform::FindNextFile(handle, &data));
  found.endError = platform::GetLastError();
  platform::FindClose(handle);
  return found;
}

// A set drops order and duplicates, so tests that care about a name coming twice also compare
// names.size().
std::set<std::string> Names(const Found& found) { return {found.names.begin(), found.names.end()}; }

// Returns the record of the first entry whose name is exactly equal (case-sensitive), or nullptr;
// the pointer is valid only while found lives.
[[maybe_unused]] const platform::FindData* Record(const Found& found, const std::string& name) {
  for (std::size_t i = 0; i < found.names.size(); ++i) {
    if (found.names[i] == name) return &found.records[i];
  }
  return nullptr;
}

#ifndef _WIN32
// An effective user id of 0 bypasses permission checks, so tests that depend on denied access skip
// themselves or leave those checks out.
bool RunningAsRoot() { return ::geteuid() == 0; }
#endif

// A folder with programs, a library, names with and without points, a hidden
// file and a sub-folder.
class SearchFolder : public ::testing::Test {
 protected:
  // Six files, each holding "x", plus the folder "sub"; together with "." and ".." a full listing
  // has the nine names of the set everything below.
  void SetUp() override {
    for (const char* name : {"SETUP.EXE", "app.exe", "lib.dll", "readme", "a.b.c", ".hidden"}) {
      m_dir.WriteFile(name, "x");
    }
    fs::create_directory(m_dir.path() / "sub");
  }
  std::string Folder() const { return m_dir.str(); }

  testsupport::TempDir m_dir;
};

// The components are matched against the fixture's names without regard to case, e.g. "*.EXE"
// finds "app.exe" and "README" finds "readme".
TEST_F(SearchFolder, WildcardsMatchWithoutRegardToCase) {
  const std::set<std::string> everything = {".", "..", "SETUP.EXE", "app.exe", "lib.dll",
                                            "readme", "a.b.c", ".hidden", "sub"};
  struct Case {
    const char* component;
    std::set<std::string> expected;
  } const cases[] = {
      {"*.exe", {"SETUP.EXE", "app.exe"}},
      {"*.EXE", {"SETUP.EXE", "app.exe"}},
      {"?pp.exe", {"app.exe"}},
      {"*", everything},
      {"*.*", everything},  // a trailing ".*" also finds names without a point
      {"readme.*", {"readme"}},
      {"readme", {"readme"}},
      {"README", {"readme"}},
      {"a.*", {"a.b.c"}},
      {"*.c", {"a.b.c"}},
      {"*b*", {"lib.dll", "a.b.c", "sub"}},
      {".*", {".", "..", ".hidden"}},
      {"s?b", {"sub"}},
      {"app.ex", {}},
      {"??", {".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    const Found found = Search(Folder() + "/" + c.component);
    EXPECT_EQ(Names(found), c.expected);
    // The set comparison alone would hide a name returned twice.
    EXPECT_EQ(found.names.size(), c.expected.size()) << "an entry came twice";
  }
}

TEST_F(SearchFolder, BothSeparatorsAndDoubledSeparatorsNameTheSameFolder) {
  std::string backslashed = Folder();
  // Turns every '/' into '\', including a leading one, so the search must accept a path made only
  // of backslashes.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  for (const std::string& pattern : {Folder() + "/*.exe", Folder() + "/\\*.exe", Folder() + "//*.exe",
                                     backslashed + "\\*.exe", backslashed + "\\\\*.exe", Folder() + "/sub/../*.exe"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(Names(Search(pattern)), (std::set<std::string>{"SETUP.EXE", "app.exe"}));
  }
}

// With no folder part the pattern is resolved against the process's current directory. The
// directory is restored before the check, so later tests start from the original one even if this
// expectation fails.
TEST_F(SearchFolder, PatternWithoutFolderSearchesTheCurrentDirectory) {
  const std::string previous = fs::current_path().string();
  fs::current_path(m_dir.path());
  const Found found = Search("*.dll");
  fs::current_path(previous);
  EXPECT_EQ(Names(found), (std::set<std::string>{"lib.dll"}));
}

#ifndef _WIN32
// How our Linux search reads the folder and fills its records.
TEST_F(SearchFolder, EntriesComeInTheOrderOfTheFileSystem) {
  // readdir's own order is the reference, and it includes "." and "..".
  std::vector<std::string> expected;
  DIR* folder = ::opendir(Folder().c_str());
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = ::readdir(folder)) expected.emplace_back(entry->d_name);
  ::closedir(folder);

  // Comparing vectors, not sets, requires the search to keep readdir's order with no sorting and
  // no filtering.
  EXPECT_EQ(Search(Folder() + "/*").names, expected);
}

TEST_F(SearchFolder, RecordsCarryAttributesSizeAndTime) {
  // 1234 bytes, so that the size in the record can be checked exactly.
  m_dir.WriteFile("data.bin", std::string(1234, 'z'));
  const fs::path locked = m_dir.WriteFile("locked.txt", "x");
  // Removing every write bit is what makes the file READONLY.
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // A directory whose name starts with a point must carry both DIRECTORY and HIDDEN.
  fs::create_directory(m_dir.path() / ".cache");
  // A symbolic link to a folder must be reported as a directory, so its target's type is what
  // counts.
  fs::create_directory_symlink(m_dir.path() / "sub", m_dir.path() / "link-to-sub");
  // The stat time is taken before the search, to compare the record's modified field in whole
  // seconds.
  struct stat status {};
  ASSERT_EQ(::stat((Folder() + "/data.bin").c_str(), &status), 0);

  const Found found = Search(Folder() + "/*");
  struct Case {
    const char* name;
    std::uint32_t attributes;
  } const cases[] = {
      {"data.bin", platform::FILE_ATTRIBUTE_NORMAL},
      {"locked.txt", platform::FILE_ATTRIBUTE_READONLY},
      {".hidden", platform::FILE_ATTRIBUTE_HIDDEN},
      {"sub", platform::FILE_ATTRIBUTE_DIRECTORY},
      {".cache", platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_HIDDEN},
      {"link-to-sub", platform::FILE_ATTRIBUTE_DIRECTORY},
      {".", platform::FILE_ATTRIBUTE_DIRECTORY},
      {"..", platform::FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::FindData* record = Record(found, c.name);
    ASSERT_NE(record, nullptr);
    // ".." may lie in a folder this user cannot write; leave READONLY out of its check.
    const std::uint32_t mask = std::string(c.name) == ".." ? ~platform::FILE_ATTRIBUTE_READONLY : ~0u;
    // For every name but "..", the mask ~0u keeps all bits, so the attributes must match exactly;
    // data.bin, for example, must carry NORMAL and nothing else.
    EXPECT_EQ(record->attributes & mask, c.attributes);
  }
  const platform::FindData* data = Record(found, "data.bin");
  EXPECT_EQ(data->size, 1234);
  EXPECT_EQ(data->modified, static_cast<std::int64_t>(status.st_mtime));
  // Directories report a size of 0.
  EXPECT_EQ(Record(found, "sub")->size, 0);
}
#endif

// The first call's last error tells a folder with no matches (FILE_NOT_FOUND) from a folder that
// cannot be searched (PATH_NOT_FOUND). An empty last component counts as no matches.
TEST_F(SearchFolder, FailuresAreToldApartByTheLastError) {
  struct Case {
    std::string pattern;
    std::uint32_t error;
  } const cases[] = {
      {Folder() + "/*.xyz", platform::ERROR_FILE_NOT_FOUND_FS},
      {Folder() + "/", platform::ERROR_FILE_NOT_FOUND_FS},
      {Folder() + "/missing/*.*", platform::ERROR_PATH_NOT_FOUND},
      {Folder() + "/readme/*", platform::ERROR_PATH_NOT_FOUND},  // a file is no folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Found found = Search(c.pattern);
    EXPECT_TRUE(found.names.empty());
    EXPECT_EQ(found.firstError, c.error);
  }
  // A search that runs to the end stops with NO_MORE_FILES, which Search stores in endError.
  EXPECT_EQ(Search(Folder() + "/*.exe").endError, platform::ERROR_NO_MORE_FILES);
}

#ifndef _WIN32
// With every permission removed on "sub", its contents cannot be listed, and that is reported like
// a missing folder. Root could still read it, so the test skips itself there.
TEST_F(SearchFolder, UnreadableFolderIsPathNotFound) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads every folder";
  fs::permissions(m_dir.path() / "sub", fs::perms::none);
  EXPECT_EQ(Search(Folder() + "/sub/*").firstError, platform::ERROR_PATH_NOT_FOUND);
}
#endif

// The main thread's failed search leaves FILE_NOT_FOUND. The other thread's failure leaves
// PATH_NOT_FOUND only for that thread, so after join the main thread still reads its own code.
TEST_F(SearchFolder, LastErrorBelongsToTheCallingThread) {
  ASSERT_TRUE(Search(Folder() + "/*.xyz").names.empty());
  std::uint32_t otherError = 0;
  std::thread other([&] { otherError = Search(Folder() + "/missing/*").firstError; });
  other.join();
  EXPECT_EQ(otherError, platform::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND_FS);
}

#ifdef _WIN32
// The system folder starts with a drive letter and a colon and has no trailing backslash. The
// records parent is that drive's root, e.g. "C:\Windows" gives "C:\".
TEST(WellKnownFolders, WindowsFolders) {
  const std::string system = platform::GetSystemFolder();
  ASSERT_GE(system.size(), 3u);
  EXPECT_EQ(system[1], ':');
  EXPECT_NE(system.back(), '\\');
  EXPECT_TRUE(fs::is_directory(fs::path(system) / "system32"));
  EXPECT_EQ(platform::GetRecordsParentFolder(), system.substr(0, 2) + "\\");
  EXPECT_EQ(platform::GetTempPath().back(), '\\');
  EXPECT_EQ(fs::path(platform::GetModuleFileName()).filename(), "filesystem_tests.exe");
  testsupport::TempDir dir;
  const std::string made = dir.str() + "\\made";
  EXPECT_TRUE(platform::CreateDirectory(made.c_str()));
  // A second create of the same folder must fail.
  EXPECT_FALSE(platform::CreateDirectory(made.c_str())) << "exists already";
  EXPECT_TRUE(platform::PathExists(made.c_str()));
  EXPECT_FALSE(platform::PathExists((made + "\\missing").c_str()));
}
#else
// Covers a plain file, an unreadable file, a FIFO and a missing path. The empty path counts as
// missing.
TEST(FileStatus, ExistenceReadabilityAndModificationTime) {
  testsupport::TempDir dir;
  const std::string file = dir.WriteFile("file.txt", "x").string();
  const std::string noRead = dir.WriteFile("secret.txt", "x").string();
  fs::permissions(noRead, fs::perms::owner_read, fs::perm_options::remove);
  const std::string pipe = dir.str() + "/pipe";
  // Opening a FIFO for reading normally blocks until a writer appears, so CanOpenForReading must
  // check it without waiting.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string missing = dir.str() + "/missing.txt";

  EXPECT_TRUE(platform::PathExists(file.c_str()));
  EXPECT_TRUE(platform::PathExists(dir.str().c_str()));
  EXPECT_FALSE(platform::PathExists(missing.c_str()));
  EXPECT_FALSE(platform::PathExists(""));

  EXPECT_TRUE(platform::CanOpenForReading(file.c_str()));
  EXPECT_FALSE(platform::CanOpenForReading(missing.c_str()));
  EXPECT_TRUE(platform::CanOpenForReading(pipe.c_str())) << "returns at once, without a writer";
  // Root reads a file even without its read bit, so this check is skipped for root.
  if (!RunningAsRoot()) {
    EXPECT_FALSE(platform::CanOpenForReading(noRead.c_str()));
  }

  std::int64_t modified = 0;
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_TRUE(platform::GetFileModificationTime(file.c_str(), &modified));
  EXPECT_EQ(modified, static_cast<std::int64_t>(status.st_mtime));
  // 42 is a sentinel: a failing GetFileModificationTime must leave its output untouched.
  modified = 42;
  EXPECT_FALSE(platform::GetFileModificationTime(missing.c_str(), &modified));
  EXPECT_EQ(modified, 42);
}

// With umask 027 a requested mode of 0777 becomes 0777 & ~027 = 0750. The old mask is restored
// right after the call, before any assertion can return early.
TEST(CreateDirectory, MakesOnlyTheLastLevelWithTheUmask) {
  testsupport::TempDir dir;
  const mode_t previousMask = ::umask(027);
  const std::string made = dir.str() + "/made";
  const bool created = platform::CreateDirectory(made.c_str());
  ::umask(previousMask);

  ASSERT_TRUE(created);
  struct stat status {};
  ASSERT_EQ(::stat(made.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0750u);
  EXPECT_FALSE(platform::CreateDirectory(made.c_str())) << "exists already";
  // Only the last level is created: a missing parent makes the call fail, and "no" must not appear
  // either.
  EXPECT_FALSE(platform::CreateDirectory((dir.str() + "/no/parent").c_str()));
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

// An unset or empty TMPDIR falls back to "/tmp/". A separator is added only when the value lacks
// one, so "/var/tmp/" is not doubled.
TEST(WellKnownFolders, TempPathEndsWithSeparator) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  } const cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir == nullptr ? "(unset)" : c.tmpdir);
    // For this loop pass only, TMPDIR is set to the case's value, and nullptr leaves it unset, as
    // the trace label shows.
    ScopedVariable env("TMPDIR", c.tmpdir);
    EXPECT_EQ(platform::GetTempPath(), c.expected);
  }
}

TEST(WellKnownFolders, SystemFolderFromEnvironmentOrDefault) {
  {
    ScopedVariable env("OLMIRA_SYSTEM_DIR", nullptr);
    EXPECT_EQ(platform::GetSystemFolder(), "/var/lib/olmira");
  }
  ScopedVariable env("OLMIRA_SYSTEM_DIR", "/srv/olmira");
  EXPECT_EQ(platform::GetSystemFolder(), "/srv/olmira");
}

// Each directory is read while current, and the previous one is restored before any check. The
// root "/" is the only result that ends with a separator.
TEST(WellKnownFolders, CurrentDirectoryHasNoTrailingSeparator) {
  testsupport::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const std::string inside = platform::GetCurrentDirectory();
  fs::current_path("/");
  const std::string root = platform::GetCurrentDirectory();
  fs::current_path(previous);

  // The temporary folder may be reached through a symbolic link, so it is compared in canonical
  // form.
  EXPECT_EQ(fs::path(inside), fs::canonical(dir.path()));
  EXPECT_NE(inside.back(), '/');
  EXPECT_EQ(root, "/");
}

// The result must be an absolute path to the same file as /proc/self/exe, this test binary.
TEST(WellKnownFolders, ModuleFileNameIsThisProgram) {
  const std::string module = platform::GetModuleFileName();
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module.front(), '/');
  EXPECT_EQ(fs::path(module).filename(), "filesystem_tests");
  EXPECT_TRUE(fs::equivalent(module, "/proc/self/exe"));
}

#endif

}  // namespace

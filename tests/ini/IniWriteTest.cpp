// Writing INI files: the edit made, the bytes kept, refusals, and how the file
// is replaced on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Platform/FileSystem.h"
#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

// Uses a "<default>" marker so a missing key can be told apart from an empty value; 1024 bytes
// holds the 900-character value used below.
std::string Read(const char* section, const char* key, const std::string& path) {
  std::array<char, 1024> buffer{};
  GetPrivateProfileString(section, key, "<default>", buffer.data(), 1024, path.c_str());
  return buffer.data();
}

#ifndef _WIN32
// Uses lstat, so for a symbolic link it describes the link and not its target. On failure it
// records a test failure and returns a zeroed struct.
struct stat Status(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets the file's modification time far into the past, so that any rewrite shows.
void Age(const std::string& path) {
  // The fixed nanosecond part makes a rewrite visible even within the same second, because the
  // tests compare tv_nsec as well as tv_sec.
  const struct timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
#endif

// Sorted so that comparisons do not depend on directory order; used to show that no temporary or
// stray file was left.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// What reading sees in a file: every section (the nameless part first) with
// its keys and values. Win32 rewrites a file its own way (line ends, blanks
// around '=', where a new key goes, no blank line before a new section); on
// Windows the edits are compared by what they mean, not byte by byte.
std::string Meaning(const std::string& path) {
  // A null section with a null key lists the section names.
  std::array<char, 4096> sections{};
  GetPrivateProfileString(nullptr, nullptr, "", sections.data(), 4096, path.c_str());
  // The nameless part (keys before the first header) is listed by the empty section name and put
  // first.
  std::vector<std::string> names = {""};
  // Walks the zero-separated names until the empty name that closes the list.
  for (const char* name = sections.data(); *name != '\0'; name += std::strlen(name) + 1) names.emplace_back(name);
  std::string meaning;
  for (const std::string& section : names) {
    std::array<char, 4096> keys{};
    GetPrivateProfileString(section.c_str(), nullptr, "", keys.data(), 4096, path.c_str());
    for (const char* key = keys.data(); *key != '\0'; key += std::strlen(key) + 1) {
      meaning += "[" + section + "] " + key + "=" + Read(section.c_str(), key, path) + "\n";
    }
  }
  return meaning;
}
#endif

class IniWrite : public ::testing::Test {
 protected:
  // Builds a path inside the test's temporary folder without creating anything.
  std::string PathOf(const std::string& name) const { return (dir.path() / name).string(); }

  testsupport::TempDir dir;
};

// `after` holds the exact bytes expected on POSIX; on Windows only its meaning is compared. A null
// key removes the whole section, and a null text removes the key.
struct EditCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no file
  const char* section;
  const char* key;
  const char* text;
  std::string after;
};

TEST_F(IniWrite, EditsChangeOneLineAndKeepTheRest) {
  const std::vector<EditCase> cases = {
      {"new file with CRLF", std::nullopt, "Patients", "AB12", "1", "[Patients]\r\nAB12=1\r\n"},
      {"in place, spelling and surroundings kept", "; head\r\n[PATIENTS]\r\n  ab12 = 41   \r\nCD34=7\r\n", "Patients",
       "AB12", "42", "; head\r\n[PATIENTS]\r\n  ab12 = 42   \r\nCD34=7\r\n"},
      {"empty value filled", "[S]\nk=\nj=1\n", "S", "k", "5", "[S]\nk=5\nj=1\n"},
      {"first of equal keys", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
      {"first of equal sections", "[S]\nk=1\n[S]\nj=1\n", "s", "j", "5", "[S]\nk=1\nj=5\n[S]\nj=1\n"},
      {"new key after the last key, before comments and blanks",
       "[S]\r\nk=1\r\n; about T\r\n\r\n[T]\r\nx=1\r\n", "S", "j", "2",
       "[S]\r\nk=1\r\nj=2\r\n; about T\r\n\r\n[T]\r\nx=1\r\n"},
      {"new key in a section without keys", "[S]\r\n\r\n[T]\r\n", "S", "j", "2", "[S]\r\nj=2\r\n\r\n[T]\r\n"},
      {"new key, file's LF kept", "[S]\nk=1\n", "S", "j", "2", "[S]\nk=1\nj=2\n"},
      {"new key, file's CR kept", "[S]\rk=1\r", "S", "j", "2", "[S]\rk=1\rj=2\r"},
      {"new key ends like its neighbour", "a=1\r[S]\nk=1\n\n[T]\n", "S", "j", "2", "a=1\r[S]\nk=1\nj=2\n\n[T]\n"},
      {"new key after a last line without break", "[S]\nk=1", "S", "j", "2", "[S]\nk=1\nj=2\n"},
      {"new section at the end", "[S]\r\nk=1\r\n", "T", "j", "2", "[S]\r\nk=1\r\n\r\n[T]\r\nj=2\r\n"},
      {"new section after a blank line", "[S]\nk=1\n\n", "T", "j", "2", "[S]\nk=1\n\n[T]\nj=2\n"},
      {"new section after a last line without break", "[S]\nk=1", "T", "j", "2", "[S]\nk=1\n\n[T]\nj=2\n"},
      {"new section ends like the last line", "[S]\nk=1\r", "T", "j", "2", "[S]\nk=1\r\r[T]\rj=2\r"},
      {"new section in an empty file", "", "T", "j", "2", "[T]\r\nj=2\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
      {"byte-order mark alone", "\xEF\xBB\xBF", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
      {"nameless part", "k=1\r\n[S]\r\n", "", "j", "2", "k=1\r\nj=2\r\n[S]\r\n"},
      {"nameless part without keys", "; c\r\n[S]\r\n", "", "j", "2", "j=2\r\n; c\r\n[S]\r\n"},
      {"caller's blanks trimmed", "[S]\r\nk=1\r\n", " S ", " k ", "2", "[S]\r\nk=2\r\n"},
      {"value with outer blanks quoted", "[S]\r\nk=1\r\n", "S", "k", " a ", "[S]\r\nk=\" a \"\r\n"},
      {"value in quotes quoted", "[S]\r\nk=1\r\n", "S", "k", "\"q\"", "[S]\r\nk=\"\"q\"\"\r\n"},
      {"value with inner quotes as is", "[S]\r\nk=1\r\n", "S", "k", "say \"hi\"", "[S]\r\nk=say \"hi\"\r\n"},
      {"key removed", "[S]\nk=1\nj=2\nK=3\n", "S", "k", nullptr, "[S]\nj=2\n"},
      {"section removed up to its trailing blanks", "[S]\nk=1\n; c\nj=2\n\n; about T\n[T]\nx=1\n", "s", nullptr,
       nullptr, "; about T\n[T]\nx=1\n"},
      {"every section of the name removed", "[S]\nk=1\n[T]\nx=1\n[S]\nj=2\n", "S", nullptr, nullptr, "[T]\nx=1\n"},
  };
  int n = 0;
  for (const EditCase& c : cases) {
    // Each case has its own file "eN.ini"; it is written only when `before` is set, so nullopt
    // cases start from no file.
    const std::string path = PathOf("e" + std::to_string(++n) + ".ini");
    if (c.before) dir.WriteFile(fs::path(path).filename().string(), *c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.text, path.c_str())) << c.what;
#ifdef _WIN32
    // On Windows the expected text goes to "xN.ini", and both files are compared through Meaning,
    // which reads them back.
    const std::string expected = PathOf("x" + std::to_string(n) + ".ini");
    dir.WriteFile(fs::path(expected).filename().string(), c.after);
    EXPECT_EQ(Meaning(path), Meaning(expected)) << c.what;
#else
    EXPECT_EQ(testsupport::ReadFile(path), c.after) << c.what;
#endif
  }
}

// Values that trimming or quote removal would change are written so that they
// read back exactly.
TEST_F(IniWrite, ValuesReadBackUnchanged) {
  // One key is overwritten again and again. The lookup of "next" shows that no value with '=',
  // ';', brackets or quotes ever made another key appear.
  const std::string path = PathOf("round.ini");
  const std::vector<std::string> values = {
      "", " ", " a", "a ", "\tx\t", "\"q\"", "'q'", "\"", "'", "\"\"", "x\"", "\"x'", "a=b", ";x", "[x]",
      "Grüße, ça", "MARTIN,ANNE,37,f,left_ear_test", std::string(900, 'v'),
  };
  for (const std::string& value : values) {
    ASSERT_TRUE(WritePrivateProfileString("S", "k", value.c_str(), path.c_str())) << value;
    EXPECT_EQ(Read("S", "k", path), value);
    EXPECT_EQ(Read("S", "next", path), "<default>");
  }
}

TEST_F(IniWrite, StructureBreakingEntriesAreRefused) {
  struct Case {
    const char* section;
    const char* key;
    const char* text;
  };
  // The refused cases are: names with '=' or a line break; key names starting with '[' or ';',
  // even after blanks; empty or blank keys; values with line breaks; section names with ']'; a
  // null section; and a key starting with a byte-order mark.
  const std::vector<Case> cases = {
      {"S", "a=b", "1"},   {"S", "[k", "1"},     {"S", ";k", "1"},      {"S", " [k", "1"},
      {"S", "k\nx", "1"},  {"S", "k\rx", "1"},   {"S", "", "1"},        {"S", "  ", "1"},
      {"S", "k", "1\r\n[T]\r\nk=2"},             {"S", "k", "a\rb"},    {"S", "k", "a\nb"},
      {"S]", "k", "1"},    {"S]x", "k", "1"},    {"[S", "k", "1"},      {";S", "k", "1"},
      {"S\n", "k", "1"},   {nullptr, "k", "1"},  {"S\r\n[T", nullptr, nullptr},
      {"", "\xEF\xBB\xBFk", "1"},  // a byte-order mark, skipped at the start of a file
  };
  const std::string existing = PathOf("kept.ini");
  const std::string original = "[S]\r\nk=1\r\n";
  dir.WriteFile("kept.ini", original);
#ifndef _WIN32
  // The file is aged and its status taken first, so an unchanged inode and nanosecond time prove
  // the file was not even rewritten with the same bytes.
  Age(existing);
  const struct stat before = Status(existing);
#endif
  const std::string absent = PathOf("absent.ini");
  for (const Case& c : cases) {
    // Used only in failure messages, with null arguments shown as "(null)".
    const std::string label = std::string(c.section ? c.section : "(null)") + " / " + (c.key ? c.key : "(null)");
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.text, existing.c_str())) << label;
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.text, absent.c_str())) << label;
  }
  EXPECT_EQ(testsupport::ReadFile(existing), original);
#ifndef _WIN32
  const struct stat after = Status(existing);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif
  EXPECT_FALSE(fs::exists(absent));
  // Only "kept.ini" may remain: refusals leave behind neither a temporary file nor "absent.ini".
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"kept.ini"});
}

TEST_F(IniWrite, WriteThatChangesNothingLeavesTheFileUntouched) {
  struct Case {
    const char* section;
    const char* key;
    const char* text;
  };
  const std::string path = PathOf("same.ini");
  // "k = 5 " reads as "5", "q=\"5\"" reads as 5 once the quotes are removed, and the later "k=6"
  // is a duplicate that is never read. So every write below asks for what the file already holds.
  const std::string original = "[S]\r\nk = 5 \r\nq=\"5\"\r\nk=6\r\n";
  dir.WriteFile("same.ini", original);
#ifndef _WIN32
  Age(path);
  const struct stat before = Status(path);
#endif
  // These cases are: the same value with a different case and blanks in the name; a quoted match;
  // removal of a key that is absent; removal of a key in a missing section; and removal of a
  // missing section.
  for (const Case& c : {Case{"S", "k", "5"}, Case{"s", "K ", "5"}, Case{"S", "q", "5"}, Case{"S", "absent", nullptr},
                        Case{"T", "absent", nullptr}, Case{"T", nullptr, nullptr}}) {
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.text, path.c_str())) << c.key;
  }
  EXPECT_EQ(testsupport::ReadFile(path), original);
#ifndef _WIN32
  const struct stat after = Status(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif

  // Removing what is not there creates no file.
  EXPECT_TRUE(WritePrivateProfileString("S", "k", nullptr, PathOf("none.ini").c_str()));
  // The check for "none.ini" shows that a removal which finds nothing succeeds without creating
  // the file.
  EXPECT_FALSE(fs::exists(PathOf("none.ini")));
}

#ifndef _WIN32
// How our writer replaces a file; Win32 rewrites the file in place.
TEST_F(IniWrite, ReplacementIsAtomicAndKeepsTheFilesAttributes) {
  const std::string path = PathOf("base.ini");
  dir.WriteFile("base.ini", "[Patients]\r\nAB12=1\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // chown to another owner only succeeds as root, so ownership is set and checked only when
  // running as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
  }
  // Holding the first file open keeps its inode from being handed to a later
  // replacement, so a changed inode really means a new file.
  const int first = ::open(path.c_str(), O_RDONLY);
  // A failed open would make every later check of the old file meaningless, so the test stops
  // here.
  ASSERT_GE(first, 0);
  struct stat firstStatus {};
  ASSERT_EQ(::fstat(first, &firstStatus), 0);

  for (int i = 2; i <= 20; ++i) {
    ASSERT_TRUE(WritePrivateProfileString("Patients", "AB12", std::to_string(i).c_str(), path.c_str()));
  }
  EXPECT_EQ(Read("Patients", "AB12", path), "20");
  const struct stat status = Status(path);
  // After 19 writes the path must name a different inode than the one first opened.
  EXPECT_NE(status.st_ino, firstStatus.st_ino) << "written in place, not replaced";
  char original[64] = {};
  // The still-open descriptor reads the first file's bytes. Finding them unchanged proves that
  // every write went to a new file. The length is sizeof - 1, which keeps a terminator.
  EXPECT_GT(::pread(first, original, sizeof original - 1, 0), 0);
  EXPECT_STREQ(original, "[Patients]\r\nAB12=1\r\n") << "the first file was changed in place";
  ::close(first);
  // The new file must keep the permission bits set on the file it replaced.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4321u);
  }
  // The replacement leaves no temporary file beside the target.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"base.ini"}) << "temporary files left";
}

TEST_F(IniWrite, NewFileTakesTheUmask) {
  // The umask is put back before any assertion, so a failure cannot leave it changed for later
  // tests.
  const mode_t old = ::umask(027);
  const bool written = WritePrivateProfileString("S", "k", "1", PathOf("new.ini").c_str());
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(Status(PathOf("new.ini")).st_mode & 07777, 0640u);
}

TEST_F(IniWrite, SymbolicLinkStaysALink) {
  // The write goes through the link: the link must stay a link, the target must get the new value,
  // and no temporary file may be left in the target's folder.
  dir.WriteFile("real/target.ini", "[S]\nk=1\n");
  fs::create_symlink(dir.path() / "real/target.ini", dir.path() / "link.ini");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", PathOf("link.ini").c_str()));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "real/target.ini"), "[S]\nk=2\n");
  EXPECT_EQ(FolderEntries(dir.path() / "real"), std::vector<std::string>{"target.ini"});
}
#endif

TEST_F(IniWrite, FailuresAreReportedAndChangeNothing) {
  // Collects trace output so that the end of the test can check that the failures were reported.
  testsupport::TraceCapture trace;
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", PathOf("no/such/folder/x.ini").c_str()));
  fs::create_directory(dir.path() / "folder.ini");
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", PathOf("folder.ini").c_str()));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.ini"));
  // An empty path is refused.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", ""));
#ifndef _WIN32
  // Permission bits do not stop root, so the unreadable-file and read-only-folder cases run only
  // without root.
  if (::geteuid() != 0) {
    // An unreadable file is not taken for a missing one and overwritten.
    const std::string path = PathOf("locked.ini");
    dir.WriteFile("locked.ini", "[S]\nother=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", path.c_str()));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(testsupport::ReadFile(path), "[S]\nother=1\n");
    // A read-only folder: no temporary file can be made.
    dir.WriteFile("ro/x.ini", "[S]\nk=1\n");
    // Mode 0500 allows reading the folder but not creating in it, so the write fails and the old
    // value must still read back.
    ASSERT_EQ(::chmod((dir.path() / "ro").c_str(), 0500), 0);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "2", PathOf("ro/x.ini").c_str()));
    EXPECT_EQ(Read("S", "k", PathOf("ro/x.ini")), "1");
  }
#endif
  // At least one failure above must have traced a message containing "INI file".
  EXPECT_TRUE(trace.Contains("INI file"));
}

// A file named without a folder lies in the system folder.
#ifdef _WIN32
TEST_F(IniWrite, BareFileNameLiesInTheSystemFolder) {
  // The temporary folder's name makes the file name unique to this run. Removal uses an error_code
  // so that a failed clean-up does not throw.
  const std::string name = "olmira-test-" + dir.path().filename().string() + ".ini";
  const fs::path inSystemFolder = fs::path(platform::GetSystemFolder()) / name;
  EXPECT_TRUE(WritePrivateProfileString("Editor", "CurrentSubject", "MARTIN,ANNE,37,f,left_ear_test", name.c_str()));
  EXPECT_EQ(testsupport::ReadFile(inSystemFolder), "[Editor]\r\nCurrentSubject=MARTIN,ANNE,37,f,left_ear_test\r\n");
  EXPECT_EQ(Read("Editor", "CurrentSubject", name), "MARTIN,ANNE,37,f,left_ear_test");
  std::error_code ignored;
  fs::remove(inSystemFolder, ignored);
}
#else
TEST_F(IniWrite, BareFileNameLiesInTheSystemFolder) {
  // Saves the current value so it can be put back, then points the system folder at the temporary
  // folder through OLMIRA_SYSTEM_DIR.
  const char* previous = std::getenv("OLMIRA_SYSTEM_DIR");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("OLMIRA_SYSTEM_DIR", dir.str().c_str(), 1);

  // A bare name resolves into that folder, and a new file gets CRLF line ends.
  EXPECT_TRUE(WritePrivateProfileString("Editor", "CurrentSubject", "MARTIN,ANNE,37,f,left_ear_test", "tonvisca.ini"));
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "tonvisca.ini"),
            "[Editor]\r\nCurrentSubject=MARTIN,ANNE,37,f,left_ear_test\r\n");
  EXPECT_EQ(Read("Editor", "CurrentSubject", "tonvisca.ini"), "MARTIN,ANNE,37,f,left_ear_test");
  // With a folder, the name is taken as it stands (here: the current folder).
  EXPECT_EQ(Read("Editor", "CurrentSubject", "./tonvisca.ini"), "<default>");

  // Restores or removes the variable so later tests see the environment as it was.
  if (saved) {
    ::setenv("OLMIRA_SYSTEM_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("OLMIRA_SYSTEM_DIR");
  }
}

#endif

}  // namespace

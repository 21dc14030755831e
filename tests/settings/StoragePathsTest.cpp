// The storage folders: data folder per session, temporary folder, application folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/FileSystem.h"
#include "Platform/OsVersion.h"
#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// The product key as a std::string so that subkeys can be built by concatenation; kSessions holds
// one subkey per session name, e.g. kSessions + "\\study2".
const std::string kProduct = kProductKey;
const std::string kSessions = kProduct + "\\Sessions";

class StoragePaths : public SettingsTest {
 protected:
  // The base setup runs first; the value of Registry() is discarded, as only the call matters
  // here.
  void SetUp() override {
    SettingsTest::SetUp();
    Registry();
  }
  // The returned folder ends with "/", even when the stored text has no separator: "/x/elsewhere"
  // comes back as "/x/elsewhere/".
  std::string Folder(LibFilePath& path) { return path.GetFolderPath(); }
};

// There is no stored DefaultPath and the default system version: the folder is computed as
// SystemFolder()/Records/, made on disk and written back to the session's DefaultPath.
TEST_F(StoragePaths, AbsentDataFolderBecomesRecordsInTheMachineStateFolderOnTheNtFamily) {
  // Made and recorded; nothing at the root of the file system.
  std::filesystem::create_directories(SystemFolder());
  LibFilePath path;
  Registry().GetDefaultPath("study2", nullptr, path);
  const std::string expected = SystemFolder() + "/Records/";
  EXPECT_EQ(Folder(path), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), expected);
}

TEST_F(StoragePaths, AbsentDataFolderBecomesRecordsInsideTheApplicationFolderOnThe95Family) {
  // While `system` lives, the version reads 4.10 of the Windows 95 family, so the computed folder
  // lies inside AppFolder() instead.
  testsupport::Windows95Family system;
  LibFilePath path;
  Registry().GetDefaultPath("study2", nullptr, path);
  const std::string expected = AppFolder() + "/Records/";
  EXPECT_EQ(Folder(path), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), expected);

  // From now on the stored folder is the answer, whatever the system.
  PutText(HKEY_LOCAL_MACHINE, kProduct, "PathApplications", "/moved");
  // DefaultPath is stored now, so changing PathApplications to "/moved" leaves the answer at
  // AppFolder()/Records/.
  LibFilePath again;
  Registry().GetDefaultPath("study2", nullptr, again);
  EXPECT_EQ(Folder(again), expected);
}

TEST_F(StoragePaths, StoredDataFolderIsReadAsItIs) {
  // A stored folder is neither checked nor made: the answer gains a "/", the stored text keeps
  // none, and nothing appears on disk.
  const std::string stored = Root() + "/elsewhere";  // no trailing separator, not on disk
  PutText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath", stored);
  LibFilePath path;
  Registry().GetDefaultPath("study2", nullptr, path);
  EXPECT_EQ(Folder(path), stored + "/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), stored);
  EXPECT_FALSE(std::filesystem::exists(stored));
}

TEST_F(StoragePaths, NullSessionIsTheCurrentOneAndNamedValuesStandAlone) {
  testsupport::Windows95Family system;
  LibFilePath path;
  // A null session name makes the lookup use "CurrentSession", which is created as "default" when
  // it is absent.
  Registry().GetDefaultPath(nullptr, nullptr, path);  // no "CurrentSession" yet
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "CurrentSession"), "default");
  EXPECT_EQ(Folder(path), DataFolder());

  // A program's own value name: read and, when absent, written under that
  // name; the session's "DefaultPath" is not consulted.
  LibFilePath own;
  // With a value name, "Recorder" is the value read under the session; it is absent, so the
  // computed AppFolder()/Records/ is stored under that name, and DefaultPath keeps DataFolder().
  Registry().GetDefaultPath(nullptr, "Recorder", own);
  EXPECT_EQ(Folder(own), AppFolder() + "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\default", "Recorder"), AppFolder() + "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\default", "DefaultPath"), DataFolder());
}

TEST_F(StoragePaths, OverlongNamesAreRefused) {
  const Tree before = Snapshot(HKEY_CURRENT_USER, kProduct);
  // The limit lies between these: 80 characters as a session or value name is refused, and 79 is
  // accepted.
  const std::string name80(80, 'n');
  const std::string name79(79, 'n');
  LibFilePath path("/untouched/");
  Registry().GetDefaultPath(name80.c_str(), nullptr, path);
  Registry().GetDefaultPath("default", name80.c_str(), path);
  Registry().SetDefaultPath(name80.c_str(), nullptr, path);
  // Every refused call leaves the path object as it was and the user's product tree unchanged.
  EXPECT_EQ(Folder(path), "/untouched/");
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, kProduct), before);

  Registry().SetDefaultPath(name79.c_str(), name79.c_str(), path);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\" + name79, name79.c_str()), "/untouched/");
}

TEST_F(StoragePaths, SetDefaultPathStoresTheFolderOnly) {
  // Only the folder part of "/e/Rec/a.dat" is stored, which is "/e/Rec/".
  LibFilePath path("/e/Rec/a.dat");
  Registry().SetDefaultPath("study2", nullptr, path);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), "/e/Rec/");
  EXPECT_FALSE(std::filesystem::exists("/e/Rec"));
}

// TMPDIR is read once: the first call takes Root()/tmp and stores it as PathTemporary, and the
// second call, after TMPDIR becomes "/changed", still gets the stored value.
TEST_F(StoragePaths, TemporaryFolderComesFromTheSystemOnceThenFromTheStore) {
  const std::string tmp = Root() + "/tmp";
  const char* old = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv need not stay valid once setenv changes the variable.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  LibFilePath first;
  Registry().GetTemporaryPath(first);
  ::setenv("TMPDIR", "/changed", 1);
  LibFilePath second;
  Registry().GetTemporaryPath(second);
  // TMPDIR is put back before the checks: the old value if there was one, otherwise unset.
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  EXPECT_EQ(Folder(first), tmp + "/");
  EXPECT_EQ(Folder(second), tmp + "/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "PathTemporary"), tmp + "/");
}

// First with PathApplications provisioned: the answer is AppFolder()/ and there is no trace line.
TEST_F(StoragePaths, ApplicationFolderFallsBackToTheCurrentDirectory) {
  LibFilePath provisioned;
  Registry().GetApplicationPath(provisioned);
  EXPECT_EQ(Folder(provisioned), AppFolder() + "/");
  EXPECT_FALSE(m_trace.Contains("Missing Application path key"));

  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProduct.c_str(), platform::KEY_ALL_ACCESS, &key), 0);
  platform::RegDeleteValue(key, "PathApplications");
  platform::RegCloseKey(key);
  const Tree machine = Snapshot(HKEY_LOCAL_MACHINE, kProduct);
  const std::string current = std::filesystem::current_path().string();

  // Two calls show that the fallback is never stored: each one traces again and leaves the machine
  // snapshot equal.
  for (int call = 0; call < 2; ++call) {
    m_trace.Clear();
    LibFilePath path;
    Registry().GetApplicationPath(path);
    EXPECT_EQ(Folder(path), current + "/");
    EXPECT_EQ(m_trace.text(), "LibRegistry::Missing Application path key ...\n");
    EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE, kProduct), machine);
  }
}

// A stored folder that cannot be used (too long to read, too long for the
// path object, or empty) is never replaced by another one: the data would go
// to another place. Trace line, no folder, nothing written.
TEST_F(StoragePaths, AnUnusableStoredFolderIsNeverReplaced) {
  const std::string system = SystemFolder();
  std::filesystem::create_directories(system);
  struct Case {
    const char* what;
    std::string folder;
  };
  // With the leading slash, the folders are 257, 259 and 301 characters long, plus the empty text.
  const Case cases[] = {
      {"too long for the path object", "/" + std::string(256, 'd')},
      {"at the path object's limit", "/" + std::string(258, 'd')},
      {"too long to read", "/" + std::string(300, 'd')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same text goes into both DefaultPath and PathApplications, so both lookups meet it in
    // the same pass.
    PutText(HKEY_CURRENT_USER, kSessions + "\\default", "DefaultPath", c.folder);
    PutText(HKEY_LOCAL_MACHINE, kProduct, "PathApplications", c.folder);
    m_trace.Clear();
    // Taken after the values are written, so it catches only what the lookups and the counters
    // add.
    const Tree user = Snapshot(HKEY_CURRENT_USER, kProduct);

    LibFilePath data;
    Registry().GetDefaultPath("default", nullptr, data);
    EXPECT_EQ(Folder(data), "");
    // Starts non-empty to show that a refused folder empties the path object rather than leaving
    // the old value.
    LibFilePath application("/untouched/");
    Registry().GetApplicationPath(application);
    EXPECT_EQ(Folder(application), "");
    EXPECT_TRUE(m_trace.Contains("LibRegistry::Folder 'DefaultPath' cannot be used")) << m_trace.text();
    EXPECT_TRUE(m_trace.Contains("LibRegistry::Folder 'PathApplications' cannot be used")) << m_trace.text();
    EXPECT_FALSE(m_trace.Contains("Missing Application path key"));

    // The counters neither read nor write anywhere else.
    Registry().IncrementPatientCounter("AB12");
    // With no usable folder the increment has nowhere to go: the count stays 0, no base ini is
    // made and the system folder stays empty.
    EXPECT_EQ(Registry().GetPatientCounter("AB12"), 0);
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, kProduct), user);
    EXPECT_FALSE(std::filesystem::exists(BaseIni()));
    EXPECT_TRUE(std::filesystem::is_empty(system));
  }
}

// A PathTemporary of 301 characters is too long to read: the system's temporary folder is
// answered, with "/" added unless it already ends with one, and the stored value is left in place.
TEST_F(StoragePaths, ATemporaryFolderTooLongToReadGivesTheSystemsAndStays) {
  const std::string stored = "/" + std::string(300, 't');
  PutText(HKEY_CURRENT_USER, kProduct, "PathTemporary", stored);
  LibFilePath path;
  Registry().GetTemporaryPath(path);
  EXPECT_EQ(Folder(path), platform::GetTempPath() + (platform::GetTempPath().ends_with("/") ? "" : "/"));
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "PathTemporary"), stored);
}

}  // namespace
}  // namespace settingstest

// The storage folders: data folder per session, temporary folder, application folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/OsVersion.h"
#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

const std::string kProduct = kProductKey;
const std::string kSessions = kProduct + "\\Sessions";

// The NT rule puts the data folder at the root of the file system, which a
// test run as root really creates: removed again when the test made it.
class RootRecordsGuard {
 public:
  RootRecordsGuard() : m_existed(std::filesystem::exists("/Records")) {}
  ~RootRecordsGuard() {
    std::error_code ignored;
    if (!m_existed) std::filesystem::remove("/Records", ignored);  // only when still empty
  }
  RootRecordsGuard(const RootRecordsGuard&) = delete;
  RootRecordsGuard& operator=(const RootRecordsGuard&) = delete;

 private:
  bool m_existed;
};

class StoragePaths : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    Registry();
  }
  std::string Folder(LibFilePath& path) { return path.GetFolderPath(); }
};

TEST_F(StoragePaths, AbsentDataFolderBecomesRecordsAtTheRootOnTheNtFamily) {
  RootRecordsGuard guard;
  LibFilePath path;
  Registry().GetDefaultPath("study2", nullptr, path);
  EXPECT_EQ(Folder(path), "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), "/Records/");
}

TEST_F(StoragePaths, AbsentDataFolderBecomesRecordsInsideTheApplicationFolderOnThe95Family) {
  testsupport::Windows95Family system;
  LibFilePath path;
  Registry().GetDefaultPath("study2", nullptr, path);
  const std::string expected = AppFolder() + "/Records/";
  EXPECT_EQ(Folder(path), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), expected);

  // From now on the stored folder is the answer, whatever the system.
  PutText(HKEY_LOCAL_MACHINE, kProduct, "PathApplications", "/moved");
  LibFilePath again;
  Registry().GetDefaultPath("study2", nullptr, again);
  EXPECT_EQ(Folder(again), expected);
}

TEST_F(StoragePaths, StoredDataFolderIsReadAsItIs) {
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
  Registry().GetDefaultPath(nullptr, nullptr, path);  // no "CurrentSession" yet
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "CurrentSession"), "default");
  EXPECT_EQ(Folder(path), DataFolder());

  // A program's own value name: read and, when absent, written under that
  // name; the session's "DefaultPath" is not consulted.
  LibFilePath own;
  Registry().GetDefaultPath(nullptr, "Recorder", own);
  EXPECT_EQ(Folder(own), AppFolder() + "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\default", "Recorder"), AppFolder() + "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\default", "DefaultPath"), DataFolder());
}

TEST_F(StoragePaths, OverlongNamesAreRefused) {
  const Tree before = Snapshot(HKEY_CURRENT_USER, kProduct);
  const std::string name80(80, 'n');
  const std::string name79(79, 'n');
  LibFilePath path("/untouched/");
  Registry().GetDefaultPath(name80.c_str(), nullptr, path);
  Registry().GetDefaultPath("default", name80.c_str(), path);
  Registry().SetDefaultPath(name80.c_str(), nullptr, path);
  EXPECT_EQ(Folder(path), "/untouched/");
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, kProduct), before);

  Registry().SetDefaultPath(name79.c_str(), name79.c_str(), path);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\" + name79, name79.c_str()), "/untouched/");
}

TEST_F(StoragePaths, SetDefaultPathStoresTheFolderOnly) {
  LibFilePath path("/e/Rec/a.dat");
  Registry().SetDefaultPath("study2", nullptr, path);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath"), "/e/Rec/");
  EXPECT_FALSE(std::filesystem::exists("/e/Rec"));
}

TEST_F(StoragePaths, TemporaryFolderComesFromTheSystemOnceThenFromTheStore) {
  const std::string tmp = Root() + "/tmp";
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  LibFilePath first;
  Registry().GetTemporaryPath(first);
  ::setenv("TMPDIR", "/changed", 1);
  LibFilePath second;
  Registry().GetTemporaryPath(second);
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  EXPECT_EQ(Folder(first), tmp + "/");
  EXPECT_EQ(Folder(second), tmp + "/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "PathTemporary"), tmp + "/");
}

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

  for (int call = 0; call < 2; ++call) {
    m_trace.Clear();
    LibFilePath path;
    Registry().GetApplicationPath(path);
    EXPECT_EQ(Folder(path), current + "/");
    EXPECT_EQ(m_trace.text(), "LibRegistry::Missing Application path key ...\n");
    EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE, kProduct), machine);
  }
}

}  // namespace
}  // namespace settingstest

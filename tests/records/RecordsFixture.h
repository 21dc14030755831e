#pragma once
// The fixture of the records tests: the settings fixture (private hives, an
// installation with application folder <tmp>/app and the data folder
// <tmp>/data/ of the session "default"), plus a private system folder for the
// editor hand-off file, a known program name, and the Windows 95 family rule
// for computed data folders (so that no folder is made at the root of the
// file system).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "OlmiraLib/LibApplication.h"
#include "Platform/OsVersion.h"
#include "Platform/Registry.h"
#include "SettingsFixture.h"

namespace recordstest {

using settingstest::Get;
using settingstest::GetText;
using settingstest::kProductKey;
using settingstest::PutText;

inline const std::string kSessions = std::string(kProductKey) + "\\Sessions";

class RecordsTest : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    std::filesystem::create_directories(SystemFolder());
    LibApplication::SetName("OlmiraPackageCheck");
    LibApplication::SetRegistryKey("Trabeq");
    Registry();
  }
  // No failed write or broken precondition along the way.
  void TearDown() override {
    EXPECT_EQ(m_asserts.count(), 0);
    SettingsTest::TearDown();
  }

  std::string SystemFolder() const { return Root() + "/system"; }
  std::string EditorFile() const { return SystemFolder() + "/tonvisca.ini"; }
  std::string SessionKey(const std::string& session) const { return kSessions + "\\" + session; }

  testsupport::ScopedVariable m_systemDir{"OLMIRA_SYSTEM_DIR", m_hives.dir().str() + "/system"};
  testsupport::Windows95Family m_family;
};

}  // namespace recordstest

// Writing many keys of one section at once gives the file that one write per
// key gives, whatever the file looked like before.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::ProfileEntry;

TEST(IniWriteBatch, ManyKeysAtOnceGiveTheFileOfOneWriteEach) {
  // Files of every shape the placement rules tell apart.
  const std::vector<std::optional<std::string>> files = {
      std::nullopt,
      "",
      "\xEF\xBB\xBF",
      "[Patients]\r\nAB12=41\r\nCD34=7\r\n",
      "; head\r\n[PATIENTS]\r\n  ab12 = 41   \r\n; tail\r\n\r\n[Other]\r\nx=1\r\n",
      "[Patients]\r\n\r\n[T]\r\n",
      "[Patients]\nk=1",
      "[Patients]\nAB12='5'\nAB12=9\n",
      "a=1\r[Patients]\nk=1\n\n[T]\n",
      "[S]\nk=1\r",
      "[S]\nk=1",
      "[S]\r\nk=1\r\n\r\n",
      "; only a comment",
  };
  // Keys new and old, repeated in another case or with blanks, values that
  // need quotes, a write of the value a key holds, and entries a write refuses.
  const std::vector<std::vector<ProfileEntry>> batches = {
      {{"AB12", "5"}, {"CD34", "17"}, {"MNAF", "300"}},
      {{"AB12", "x"}, {"ab12", "5"}, {"New", "1"}, {" new ", "2"}, {"Third", " padded "}},
      {{"AB12", "41"}, {"k", "1"}},
      {{"AB12", "7"}, {"AB12", "5"}},
      {{"bad=key", "1"}, {"[x", "1"}, {";x", "1"}, {"", "1"}, {"Good", "line\nbreak"}, {"Null", nullptr},
       {"Kept", "\"q\""}},
      {{"bad=key", "1"}},
      {},
  };
  testsupport::TempDir dir;
  int n = 0;
  for (const char* section : {" patients ", "New"}) {
    for (const auto& file : files) {
      for (const auto& batch : batches) {
        const std::string one = (dir.path() / ("one" + std::to_string(++n) + ".ini")).string();
        const std::string all = (dir.path() / ("all" + std::to_string(n) + ".ini")).string();
        if (file) {
          dir.WriteFile(fs::path(one).filename().string(), *file);
          dir.WriteFile(fs::path(all).filename().string(), *file);
        }
        for (const ProfileEntry& entry : batch) {
          // A null text would remove the key: the batch leaves such an entry out.
          if (entry.text != nullptr) platform::WritePrivateProfileString(section, entry.key, entry.text, one.c_str());
        }
        EXPECT_TRUE(platform::WritePrivateProfileStrings(section, batch, all.c_str()));
        const bool made = fs::exists(one);
        EXPECT_EQ(fs::exists(all), made) << n;
        if (made) {
          EXPECT_EQ(testsupport::ReadFile(all), testsupport::ReadFile(one)) << "case " << n;
        }
      }
    }
  }
}

TEST(IniWriteBatch, RefusedSectionOrUnreadableFileWritesNothing) {
  testsupport::TempDir dir;
  const std::vector<ProfileEntry> entries = {{"k", "1"}};
  const std::string path = (dir.path() / "s.ini").string();
  for (const char* section : {"[x", "a]b", ";c", "line\nbreak"}) {
    EXPECT_FALSE(platform::WritePrivateProfileStrings(section, entries, path.c_str())) << section;
  }
  EXPECT_FALSE(platform::WritePrivateProfileStrings(nullptr, entries, path.c_str()));
  EXPECT_FALSE(fs::exists(path));
  // A folder where the file should be: it cannot be read, nothing is made.
  fs::create_directories(dir.path() / "folder.ini");
  EXPECT_FALSE(platform::WritePrivateProfileStrings("S", entries, (dir.path() / "folder.ini").c_str()));
  // A missing folder: the file cannot be made.
  EXPECT_FALSE(platform::WritePrivateProfileStrings("S", entries, (dir.path() / "none" / "s.ini").c_str()));
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

}  // namespace

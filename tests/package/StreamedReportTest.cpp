// The streamed report against the texts it replaces: the whole report written
// into a stream equals the report built in memory, and the depth-first walk
// gives the same registry text as collecting every key path first and then
// opening each key from the root, on trees with the awkward cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraPackage/PackageReport.h"
#include "OlmiraPackage/ReportSink.h"
#include "PackageFixture.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

namespace {

using platform::HKEY;

const char* const kProductTree = "Software\\Trabeq\\OLMIRA";

// The former registry section, kept as the reference: every key path of the
// tree collected first (pre-order, paths a path object gives back unchanged),
// then each key opened again by its full path from the root.
void CollectKeyPaths(HKEY root, const std::string& path, std::vector<std::string>* keys) {
  LibFilePath holder(path.c_str());
  if (path.size() > 259 || path != holder.GetFullPath()) return;
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, path.c_str(), platform::KEY_READ, &key) != 0) return;
  keys->push_back(path);
  char name[260];
  for (std::uint32_t index = 0; platform::RegEnumKey(key, index, name, sizeof name) == 0; ++index) {
    CollectKeyPaths(root, path + "\\" + name, keys);
  }
  platform::RegCloseKey(key);
}

std::string ReferenceRegistryText(HKEY root) {
  std::vector<std::string> keys;
  CollectKeyPaths(root, kProductTree, &keys);
  std::string text;
  char line[600];
  for (const std::string& path : keys) {
    text += path;
    HKEY key = nullptr;
    if (platform::RegOpenKeyEx(root, path.c_str(), platform::KEY_READ, &key) != 0) continue;
    std::uint32_t count = 0;
    platform::FileTime lastWrite;
    std::tm local{};
    if (platform::RegQueryInfoKey(key, nullptr, &count, &lastWrite) != 0 ||
        !platform::FileTimeToLocalTm(lastWrite, &local)) {
      platform::RegCloseKey(key);
      continue;
    }
    std::snprintf(line, sizeof line, " (%02d/%02d/%04d %02d:%02d:%02d)\n", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    text += line;
    for (std::uint32_t index = 0; index < count; ++index) {
      char name[256] = {};
      std::uint8_t data[256] = {};
      std::uint32_t nameLength = sizeof name;
      std::uint32_t dataLength = sizeof data;
      std::uint32_t type = 0;
      if (platform::RegEnumValue(key, index, name, &nameLength, &type, data, &dataLength) != 0) {
        std::snprintf(line, sizeof line, "\tCannot enum value n\u00b0%d enum key '%s'\n", static_cast<int>(index),
                      path.c_str());
        text += line;
        continue;
      }
      std::string value;
      const char* typeText = "REG_??";
      if (type == platform::REG_SZ) {
        typeText = "REG_SZ";
        value.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataLength));
      } else if (type == platform::REG_DWORD) {
        typeText = "REG_DWORD";
        const std::uint32_t number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        std::snprintf(line, sizeof line, "0x%08x(%d)", number, static_cast<std::int32_t>(number));
        value = line;
      } else if (data[0] != 0) {
        value.assign(1, static_cast<char>(data[0]));
      }
      const std::size_t padding = std::strlen(name) < 24 ? 24 - std::strlen(name) : 0;
      text += "\t" + std::string(name) + std::string(padding, '_') + "[" + typeText + "]\t" + value + "\n";
    }
    platform::RegCloseKey(key);
  }
  return text;
}

// Creates `path` below the product key (each level relative to the one above).
void CreateChain(const std::vector<std::string>& levels) {
  HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, kProductTree, nullptr, platform::KEY_ALL_ACCESS,
                                     &key),
            0);
  for (const std::string& level : levels) {
    HKEY child = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(key, level.c_str(), nullptr, platform::KEY_ALL_ACCESS, &child), 0) << level;
    platform::RegCloseKey(key);
    key = child;
  }
  const std::string tooLong(300, 'v');
  platform::RegSetValueEx(key, "Long", platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(tooLong.c_str()),
                          static_cast<std::uint32_t>(tooLong.size() + 1));
  platform::RegCloseKey(key);
}

class StreamedReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.Import(testsupport::ReadFile(std::string(OLMIRA_SOURCE_DIR) + "/demo/machine.reg"));
    fixture.Import("Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\Odd names]\r\n"
                   "\"a/b\"=\"slash\"\r\n\"c:d\"=hex:00\r\n\"" + std::string(255, 'n') + "\"=dword:00000003\r\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\Odd names\\x/y]\r\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\Odd names\\c:z]\r\n");
    // Full paths of 258, 259 and 260 characters (the product key has 22),
    // each with a subkey too long to show, and a shorter chain whose last key
    // holds a text too long for the value buffer.
    const std::string level(100, 'k');
    for (const std::size_t last : {134u, 135u, 136u}) CreateChain({level, std::string(last, 'm'), "below"});
    CreateChain({level, std::string(100, 'm'), "end"});
  }

  PackageFixture fixture;
};

TEST_F(StreamedReport, DepthFirstWalkGivesTheTextOfTheTwoPhaseWalk) {
  const std::string streamed = fixture.package.DumpRegistry(platform::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(streamed, ReferenceRegistryText(platform::HKEY_LOCAL_MACHINE));
  // The cases are really there: a path at the limit, the failure line, a name with a slash.
  EXPECT_NE(streamed.find(std::string(kProductTree) + "\\" + std::string(100, 'k') + "\\" + std::string(135, 'm') +
                          " ("),
            std::string::npos);
  EXPECT_EQ(streamed.find(std::string(136, 'm')), std::string::npos);
  EXPECT_EQ(streamed.find("\\below"), std::string::npos);
  EXPECT_NE(streamed.find("\tCannot enum value n\u00b0" "0 enum key"), std::string::npos);
  EXPECT_NE(streamed.find("\ta/b_____________________[REG_SZ]\tslash\n"), std::string::npos);
}

TEST_F(StreamedReport, ReportWrittenIntoAStreamEqualsTheReportInMemory) {
  const std::time_t now = LocalMoment(2026, 12, 17, 9, 5, 3);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  StreamSink sink(file);
  WritePackageReport(fixture.package, now, sink);
  ASSERT_TRUE(sink.ok());
  std::string streamed(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(streamed.data(), 1, streamed.size(), file), streamed.size());
  std::fclose(file);
  EXPECT_EQ(streamed, BuildPackageReport(fixture.package, now));
  EXPECT_NE(streamed.find("\nHKEY_CURRENT_USER\n"), std::string::npos);
}

}  // namespace

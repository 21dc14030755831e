/*
 * Round-trip tests of the JSON package report. A demo installation, with extra registry values of
 * unusual shapes, is written as a report, saved to a file and parsed back into Collected. Every
 * key's values are then compared, in enumeration order, with what the registry store returns, and
 * the file, INI and time fields are checked separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OlmiraPackage/JsonReport.h"
#include "OlmiraPackage/JsonWriter.h"
#include "OlmiraPackage/ReportReader.h"
#include "PackageFixture.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

namespace {

using platform::HKEY;

// Every record of a report, kept.
struct Collected final : ReportRecordHandler {
  void OnFile(ReportFile&& file) override { files.push_back(std::move(file)); }
  void OnIniEntry(ReportIniEntry&& entry) override { entries.push_back(std::move(entry)); }
  // Keys are filed under the numeric value of their root; the test reads slot 0 as the local
  // machine and slot 1 as the current user.
  void OnKey(RegistryRoot root, ReportKey&& key) override { keys[static_cast<int>(root)].push_back(std::move(key)); }
  std::vector<ReportFile> files;
  std::vector<ReportIniEntry> entries;
  std::vector<ReportKey> keys[2];
};

struct StoredValue {
  std::string name;
  std::uint32_t type;
  std::string data;
};

// The values of a key as the store gives them, whole.
std::vector<StoredValue> StoredValues(HKEY root, const std::string& path) {
  std::vector<StoredValue> values;
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, path.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return values;
  // One 1 MiB buffer is reused for every value, which is room for the 70,000-byte edge value.
  std::vector<std::uint8_t> data(1 << 20);
  // Enumeration stops at the first result other than success, which is the end of the values or an
  // error; a key that cannot be opened gives an empty list.
  for (std::uint32_t index = 0;; ++index) {
    char name[256] = {};
    std::uint32_t nameLength = sizeof name;
    std::uint32_t dataLength = static_cast<std::uint32_t>(data.size());
    StoredValue value;
    if (platform::RegEnumValue(key, index, name, &nameLength, &value.type, data.data(), &dataLength) !=
        platform::ERROR_SUCCESS) {
      break;
    }
    // After the call, nameLength and dataLength hold the sizes actually written, so the name and
    // data keep embedded zero bytes.
    value.name.assign(name, nameLength);
    value.data.assign(reinterpret_cast<const char*>(data.data()), dataLength);
    values.push_back(std::move(value));
  }
  platform::RegCloseKey(key);
  return values;
}

void SetValue(HKEY root, const std::string& path, const std::string& name, std::uint32_t type,
              const std::string& data) {
  HKEY key = nullptr;
  // The key is created if it is missing; a failed ASSERT returns only from this helper.
  ASSERT_EQ(platform::RegCreateKeyEx(root, path.c_str(), "", platform::KEY_ALL_ACCESS, &key), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetValueEx(key, name.c_str(), type, reinterpret_cast<const std::uint8_t*>(data.data()),
                                    static_cast<std::uint32_t>(data.size())),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
}

class JsonReportTest : public ::testing::Test {
 protected:
  // The demo installation: its registry, programs and base INI.
  void ProvisionDemo() {
    fixture.Import(testsupport::ReadFile(std::string(OLMIRA_SOURCE_DIR) + "/demo/machine.reg"));
    // The appended '\0' stores the text with its terminating zero.
    SetValue(platform::HKEY_LOCAL_MACHINE, kTree, "PathApplications", platform::REG_SZ, fixture.appFolder() + '\0');
    for (const auto& entry : std::filesystem::directory_iterator(std::string(OLMIRA_SOURCE_DIR) + "/demo/apps")) {
      std::filesystem::copy_file(entry.path(), fixture.appFolder() + "/" + entry.path().filename().string());
    }
    std::filesystem::copy_file(std::string(OLMIRA_SOURCE_DIR) + "/demo/OlmiraBase.ini",
                               fixture.dataFolder() + "/OlmiraBase.ini");
  }

  // Writes the report into a file and reads it back.
  std::string WriteAndRead(Collected* collected, ReportHeader* header) {
    // The registry object must exist before the report is written.
    fixture.Registry();
    std::string text;
    StringSink sink(text);
    // A fixed time makes the report's header time the same on every run.
    WriteJsonPackageReport(fixture.package, 1'800'000'000, sink);
    const auto path = fixture.hives().dir().WriteFile("report.json", text);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string problem;
    // The report is read from a real file, and on failure `problem` says why.
    EXPECT_TRUE(ReadPackageReport(file, *collected, header, &problem)) << problem;
    std::fclose(file);
    return text;
  }

  static constexpr const char* kTree = "Software\\Trabeq\\OLMIRA";
  PackageFixture fixture;
};

// The values a report must carry whole and exactly, beside the demo's own.
struct EdgeValue {
  const char* what;
  const char* name;
  std::uint32_t type;
  std::string data;
};

// Texts with and without their final zero, a DWORD of the wrong size, an unknown type number, an
// empty value, a large value and a name that is not valid UTF-8 all have to survive the round trip
// unchanged.
const EdgeValue kEdgeValues[] = {
    {"empty text", "Empty", platform::REG_SZ, std::string("\0", 1)},
    {"text with a zero inside", "Inner", platform::REG_SZ, std::string("a\0b\0", 4)},
    {"quotes, backslash, control characters", "Escapes", platform::REG_SZ, std::string("\"\\\n\t\x01\x7f", 6) + '\0'},
    {"expandable text without its closing zero", "Open", platform::REG_EXPAND_SZ, "%TEMP%"},
    {"list of texts", "List", platform::REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
    {"number of three bytes", "Short", platform::REG_DWORD, std::string("\x01\x02\x03", 3)},
    {"empty binary", "Nothing", platform::REG_BINARY, ""},
    {"type without a name", "Odd", 99, std::string("\x00\xff", 2)},
    {"binary of 70,000 bytes", "Large", platform::REG_BINARY, std::string(70'000, '\xa5')},
    {"name that is not UTF-8", "Caf\xe9", platform::REG_SZ, std::string("\xc3\xa9t\xc3\xa9\0", 6)},
};

TEST_F(JsonReportTest, EveryValueOfTheDemoAndTheEdgeCasesReadsBackByteForByte) {
  ProvisionDemo();
  // The key name itself has a byte that is not valid UTF-8, so the report must carry its exact
  // bytes in path_hex.
  const std::string edgeKey = std::string(kTree) + "\\Edge \xff";
  for (const EdgeValue& value : kEdgeValues)
    SetValue(platform::HKEY_LOCAL_MACHINE, edgeKey, value.name, value.type, value.data);

  Collected report;
  ReportHeader header;
  const std::string text = WriteAndRead(&report, &header);

  std::size_t values = 0;
  for (int root = 0; root < 2; ++root) {
    const HKEY hkey = root == 0 ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
    for (const ReportKey& key : report.keys[root]) {
      const std::vector<StoredValue> stored = StoredValues(hkey, key.path);
      // Values are compared by index, so the report must keep the store's enumeration order.
      ASSERT_EQ(key.values.size(), stored.size()) << key.path;
      for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(key.path + " " + stored[i].name);
        EXPECT_FALSE(key.values[i].unreadable);
        EXPECT_EQ(key.values[i].name, stored[i].name);
        EXPECT_EQ(key.values[i].type, stored[i].type);
        EXPECT_EQ(key.values[i].data, stored[i].data);
        ++values;
      }
    }
  }
  // The demo's tree (and its copy for the user) with the edge cases.
  EXPECT_GT(values, 2 * 30u);
  const auto edge = std::find_if(report.keys[0].begin(), report.keys[0].end(),
                                 [&](const ReportKey& key) { return key.path == edgeKey; });
  ASSERT_NE(edge, report.keys[0].end());
  EXPECT_EQ(edge->values.size(), std::size(kEdgeValues));

  // What the demo shows in the document itself: the 300-byte list whole, the
  // binary signature in hexadecimal, the Latin-1 text readable and exact.
  const std::vector<StoredValue> montages =
      StoredValues(platform::HKEY_LOCAL_MACHINE, std::string(kTree) + "\\Montages");
  ASSERT_EQ(montages.size(), 2u);
  EXPECT_EQ(montages[0].data.size(), 300u);
  // The report's text is compared with the stored list minus its last byte.
  EXPECT_NE(text.find("\"data\": \"" + montages[0].data.substr(0, 299) + "\"}"), std::string::npos);
  EXPECT_NE(text.find(R"({"name": "Signature", "type": "REG_BINARY", "data_hex": "4f4c4d495241"})"), std::string::npos);
  EXPECT_NE(text.find("\"data\": \"Clinique Sainte-H\xef\xbf\xbdl\xef\xbf\xbdne\", "
                      "\"data_hex\": \"436c696e69717565205361696e74652d48e96ce86e6500\""),
            std::string::npos);
  // Invalid bytes are shown replaced in "name", while "name_hex" keeps the exact bytes.
  EXPECT_NE(text.find("\"name\": \"Caf\xef\xbf\xbd\", \"name_hex\": \"436166e9\""), std::string::npos);
  EXPECT_NE(text.find("\"path_hex\": \"" + HexText(edgeKey) + "\""), std::string::npos);
  EXPECT_NE(text.find(R"({"name": "Short", "type": "REG_DWORD", "data_hex": "010203"})"), std::string::npos);
  // A full four-byte DWORD is written as a JSON number, here the largest 32-bit unsigned value.
  EXPECT_NE(text.find(R"({"name": "Flags", "type": "REG_DWORD", "data": 4294967295})"), std::string::npos);
  EXPECT_NE(text.find(R"({"name": "Odd", "type": 99, "data_hex": "00ff"})"), std::string::npos);
}

TEST_F(JsonReportTest, FilesIniAndTimesAreComplete) {
  ProvisionDemo();
  // A key name the text report's INI listing would cut at its blank, and a
  // value longer than the 63 characters it shows.
  std::ofstream(fixture.dataFolder() + "/OlmiraBase.ini", std::ios::app)
      << "Two words=" << std::string(100, 'v') << "\n";
  const std::time_t written = LocalMoment(2026, 1, 15, 10, 0, 0);  // 09:00 UTC, the fixture's zone being CET
  // The file clock is set as an offset from its own now, which avoids converting time_t to
  // file_time_type directly.
  std::filesystem::last_write_time(
      fixture.appFolder() + "/OlmiraEditor.exe",
      std::filesystem::file_time_type::clock::now() + std::chrono::seconds(written - std::time(nullptr)));

  Collected report;
  ReportHeader header;
  WriteAndRead(&report, &header);
  // Key times are rewritten only after the first report, so only the second one, `again`, sees
  // them; header is filled by both reads, and the second read's values are the ones checked.
  fixture.SetAllLastWriteTimes(fixture.hives().machinePath(), 2026, 1, 15, 10, 0, 0);
  Collected again;
  WriteAndRead(&again, &header);

  EXPECT_EQ(header.time, "2027-01-15T08:00:00Z");
  EXPECT_EQ(header.folder, fixture.appFolder() + "/");
  EXPECT_EQ(header.iniPath, fixture.dataFolder() + "/OlmiraBase.ini");
  std::map<std::string, std::optional<std::string>> versions;
  for (const ReportFile& file : report.files) versions[file.name] = file.productVersion;
  EXPECT_EQ(versions.size(), 7u);
  EXPECT_EQ(versions["OlmiraEditor.exe"], std::optional<std::string>("5.1.0.12"));
  EXPECT_EQ(versions["OlmiraCore.dll"], std::optional<std::string>("3.2.1.0"));
  // A file without a version resource gives no product version at all, not an empty string.
  EXPECT_EQ(versions["Setup.exe"], std::nullopt);
  for (const ReportFile& file : report.files) {
    if (file.name == "OlmiraEditor.exe") {
      EXPECT_EQ(file.modified, "2026-01-15T09:00:00Z");
    }
  }

  // The appended line is the fourth entry: its key keeps its blank and its 100-character value is
  // not cut, unlike the text dump.
  ASSERT_EQ(report.entries.size(), 4u);
  EXPECT_EQ(report.entries[0].key, "MNAF");
  EXPECT_EQ(report.entries[0].value, "7");
  EXPECT_EQ(report.entries[3].key, "Two words");
  EXPECT_EQ(report.entries[3].value, std::string(100, 'v'));

  ASSERT_FALSE(again.keys[0].empty());
  for (const ReportKey& key : again.keys[0]) EXPECT_EQ(key.lastWrite, "2026-01-15T09:00:00Z") << key.path;
}

}  // namespace

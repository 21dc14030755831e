#pragma once
// The fixture of the settings tests: private hives, an installation provisioned
// in the machine tree (application folder, data folder of the session
// "default"), and direct access to the store to set up and check values.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OlmiraLib/LibRegistry.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

namespace settingstest {

inline constexpr const char kProductKey[] = "Software\\Trabeq\\OLMIRA";

struct StoredValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

inline std::vector<std::uint8_t> TextBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

inline std::vector<std::uint8_t> NumberBytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Writes a value below `root`, creating the key.
inline void Put(platform::HKEY root, const std::string& keyPath, const char* name, std::uint32_t type,
                const std::vector<std::uint8_t>& data) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(root, keyPath.c_str(), "class", platform::KEY_ALL_ACCESS, &key),
            platform::ERROR_SUCCESS)
      << keyPath;
  ASSERT_EQ(platform::RegSetValueEx(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
}

inline void PutText(platform::HKEY root, const std::string& keyPath, const char* name, const std::string& text) {
  Put(root, keyPath, name, platform::REG_SZ, TextBytes(text));
}

inline void PutNumber(platform::HKEY root, const std::string& keyPath, const char* name, std::uint32_t value) {
  Put(root, keyPath, name, platform::REG_DWORD, NumberBytes(value));
}

// The stored value, read whole; nullopt when the key or the value is missing.
inline std::optional<StoredValue> Get(platform::HKEY root, const std::string& keyPath, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  std::uint32_t size = 0;
  std::optional<StoredValue> result;
  if (platform::RegQueryValueEx(key, name, &value.type, nullptr, &size) == platform::ERROR_SUCCESS) {
    value.data.resize(size);
    if (platform::RegQueryValueEx(key, name, &value.type, value.data.data(), &size) == platform::ERROR_SUCCESS) {
      value.data.resize(size);
      result = value;
    }
  }
  platform::RegCloseKey(key);
  return result;
}

// The text of a REG_SZ value without its zero; nullopt when missing.
inline std::optional<std::string> GetText(platform::HKEY root, const std::string& keyPath, const char* name) {
  const std::optional<StoredValue> value = Get(root, keyPath, name);
  if (!value) return std::nullopt;
  std::string text(value->data.begin(), value->data.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

inline bool KeyExists(platform::HKEY root, const std::string& keyPath) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return false;
  platform::RegCloseKey(key);
  return true;
}

// Every key below `keyPath` (relative path; "" for the key itself) with its
// values by name.
using Tree = std::map<std::string, std::map<std::string, StoredValue>>;

inline void Collect(platform::HKEY key, const std::string& relative, Tree* tree) {
  auto& values = (*tree)[relative];
  for (std::uint32_t index = 0;; ++index) {
    char name[256];
    std::uint32_t nameLength = sizeof name;
    StoredValue value;
    std::uint32_t size = 0;
    if (platform::RegEnumValue(key, index, name, &nameLength, &value.type, nullptr, &size) != platform::ERROR_SUCCESS) {
      break;
    }
    value.data.resize(size);
    platform::RegQueryValueEx(key, name, &value.type, value.data.data(), &size);
    values[name] = value;
  }
  for (std::uint32_t index = 0;; ++index) {
    char name[256];
    std::uint32_t nameLength = sizeof name;
    if (platform::RegEnumKeyEx(key, index, name, &nameLength, nullptr, nullptr, nullptr) != platform::ERROR_SUCCESS) {
      break;
    }
    platform::HKEY child = nullptr;
    if (platform::RegOpenKeyEx(key, name, platform::KEY_READ, &child) != platform::ERROR_SUCCESS) continue;
    Collect(child, relative.empty() ? name : relative + "\\" + name, tree);
    platform::RegCloseKey(child);
  }
}

inline Tree Snapshot(platform::HKEY root, const std::string& keyPath) {
  Tree tree;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return tree;
  Collect(key, "", &tree);
  platform::RegCloseKey(key);
  return tree;
}

// Private hives with an installation: the application folder <tmp>/app and
// the data folder <tmp>/data/ of the session "default", both provisioned in
// the machine tree (so a user's first copy brings the data folder along).
// Failed debug assertions are counted, not reported.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(AppFolder());
    std::filesystem::create_directories(DataFolder());
    PutText(platform::HKEY_LOCAL_MACHINE, kProductKey, "PathApplications", AppFolder());
    PutText(platform::HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\Sessions\\default", "DefaultPath",
            DataFolder());
  }

  void TearDown() override { delete m_registry; }

  // Creates the settings registry as the programs do ("OLMIRA").
  LibRegistry& Registry() {
    if (m_registry == nullptr) m_registry = new LibRegistry("OLMIRA");
    return *m_registry;
  }

  std::string Root() const { return m_hives.dir().str(); }
  std::string AppFolder() const { return Root() + "/app"; }
  std::string DataFolder() const { return Root() + "/data/"; }
  std::string BaseIni() const { return DataFolder() + "OlmiraBase.ini"; }
  std::string SystemFolder() const { return Root() + "/system"; }

  testsupport::PrivateHives m_hives;
  // The suite's machine state folder (computed data folders go inside it).
  testsupport::ScopedVariable m_systemDir{"OLMIRA_SYSTEM_DIR", m_hives.dir().str() + "/system"};
  testsupport::TraceCapture m_trace;
  testsupport::AssertCapture m_asserts;
  LibRegistry* m_registry = nullptr;
};

}  // namespace settingstest

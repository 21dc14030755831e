#include "JsonReport.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "InstalledFileSearch.h"
#include "JsonWriter.h"
#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibFileVersion.h"
#include "OlmiraLib/LibRegistry.h"
#include "Platform/FileSystem.h"
#include "Platform/HostName.h"
#include "Platform/Ini.h"
#include "Platform/Registry.h"
#include "RegistryWalk.h"
#include "ReportReader.h"
#include "UtcTime.h"

namespace {

constexpr const char* kProductTree = "Software\\Trabeq\\OLMIRA";
constexpr const char* kBaseIniName = "OlmiraBase.ini";
constexpr const char* kPatientsSection = "Patients";
constexpr std::uint32_t kFirstIniCapacity = 256;
constexpr std::uint32_t kLargestIniCapacity = 1u << 30;
constexpr int kVersionParts = 4;

std::string_view Bytes(const char* text) { return text; }

std::string IsoUtc(std::time_t seconds) { return IsoUtcText(UtcCalendar(seconds)); }

void WriteMachine(JsonWriter& json) {
  json.Key("machine");
  json.BeginObject();
  json.TextMember("host_name", platform::GetHostName());
  // The same description the suite records for its sessions.
  json.TextMember("os", LibRegistry::GetOsDescription());
  json.EndObject();
}

// ----- Installed files -----

// Every entry of `folder` (which ends with a separator) whose name ends in
// ".<extension>", in the search's order, each with its product version and
// modification time.
void WriteFolderEntries(const std::string& folder, const char* extension, JsonWriter& json) {
  SearchInstalledFiles(folder, extension, [&](const std::string& fullPath, const platform::FindData& entry) {
    json.BeginObject(true);
    json.TextMember("name", Bytes(entry.fileName));
    // A path a path object could not hold is not read: it could name another file.
    std::string version;
    if (fullPath.size() <= LibFilePath::kMaxPathLength) {
      LibFileVersion reader(fullPath.c_str());
      version = reader.GetProductVersion(kVersionParts);
    }
    if (version.empty()) {
      json.NullMember("product_version");
    } else {
      json.TextMember("product_version", version);
    }
    json.TextMember("modified", IsoUtc(static_cast<std::time_t>(entry.modified)));
    json.EndObject();
  });
}

void WriteInstalledFiles(JsonWriter& json) {
  LibFilePath path;
  LibRegistry::GetInstance()->GetApplicationPath(path);
  json.Key("installed_files");
  json.BeginObject();
  json.TextMember("folder", path.GetFullPath());
  json.Key("files");
  json.BeginArray();
  const std::string folder = path.GetFolderPath();
  WriteFolderEntries(folder, "exe", json);
  WriteFolderEntries(folder, "dll", json);
  json.EndArray();
  json.EndObject();
}

// ----- Base INI -----

// GetPrivateProfileString into a buffer that doubles until the answer fits.
// `listing` reads a key list (its "too small" answer is capacity - 2), else
// one value (cut answers are capacity - 1 long).
std::string ReadIniWhole(const char* key, const char* iniPath, bool listing) {
  std::vector<char> buffer;
  std::uint32_t capacity = kFirstIniCapacity;
  std::uint32_t count = 0;
  for (;;) {
    buffer.assign(capacity, '\0');
    count = platform::GetPrivateProfileString(kPatientsSection, key, "", buffer.data(), capacity, iniPath);
    const std::uint32_t full = listing ? capacity - 2 : capacity - 1;
    if (count < full || capacity >= kLargestIniCapacity) break;
    capacity *= 2;
  }
  return std::string(buffer.data(), count);
}

void WriteBaseIni(JsonWriter& json) {
  LibFilePath path;
  LibRegistry::GetInstance()->GetDefaultPath("default", nullptr, path);
  // No folder: the stored one cannot be used; a file of that name elsewhere
  // is not the base INI, so no entries are read.
  const bool hasFolder = path.GetFolderPath()[0] != '\0';
  path.SetFileName(kBaseIniName);
  const std::string iniPath = path.GetFullPath();
  json.Key("base_ini");
  json.BeginObject();
  json.TextMember("path", iniPath);
  json.TextMember("section", kPatientsSection);
  json.Key("entries");
  json.BeginArray();
  // The names come each followed by a zero, in file order.
  const std::string names = hasFolder ? ReadIniWhole(nullptr, iniPath.c_str(), true) : std::string();
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    json.BeginObject(true);
    json.TextMember("key", name);
    json.TextMember("value", ReadIniWhole(name.c_str(), iniPath.c_str(), false));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// ----- Registry -----

// Each key as one object with its values, written as the walk reaches it.
class JsonRegistryWriter final : public RegistryVisitor {
 public:
  explicit JsonRegistryWriter(JsonWriter& json) : m_json(json) {}
  ~JsonRegistryWriter() override { CloseKey(); }

  void OnKey(const std::string& path, const std::tm* lastWrite) override {
    CloseKey();
    m_json.BeginObject();
    m_json.TextMember("path", path);
    if (lastWrite == nullptr) {
      m_json.NullMember("last_write");
    } else {
      m_json.TextMember("last_write", IsoUtcText(*lastWrite));
    }
    m_json.Key("values");
    m_json.BeginArray();
    m_keyOpen = true;
  }

  void OnValue(const std::string&, std::uint32_t, const RegistryValueView& value) override {
    const std::string_view data(reinterpret_cast<const char*>(value.data), value.dataLength);
    m_json.BeginObject(true);
    WriteJsonValueMembers(m_json, value.name, value.type, data);
    m_json.EndObject();
  }

  void OnUnreadableValue(const std::string&, std::uint32_t index) override {
    m_json.BeginObject(true);
    m_json.NumberMember("index", index);
    m_json.Key("unreadable");
    m_json.Text("the value could not be read");
    m_json.EndObject();
  }

  void CloseKey() {
    if (!m_keyOpen) return;
    m_json.EndArray();
    m_json.EndObject();
    m_keyOpen = false;
  }

 private:
  JsonWriter& m_json;
  bool m_keyOpen = false;
};

void WriteRegistryTree(platform::HKEY root, JsonWriter& json) {
  json.BeginArray();
  {
    JsonRegistryWriter writer(json);
    RegistryWalkOptions options;
    options.wholeValues = true;
    options.utcTimes = true;
    bool ran = false;
    const auto walk = [&]() -> platform::LSTATUS {
      ran = true;
      WalkRegistryTree(root, kProductTree, writer, options);
      return platform::ERROR_SUCCESS;
    };
    // One snapshot: the tree as it stood at one moment.
    platform::RegReadSnapshot(root, walk);
    if (!ran) walk();  // the hive cannot be read: the walk says so in the trace
  }
  json.EndArray();
}

}  // namespace

bool IsTextType(std::uint32_t type) {
  return type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ;
}

void WriteJsonValueMembers(JsonWriter& json, std::string_view name, std::uint32_t type, std::string_view data) {
  json.TextMember("name", name);
  json.Key("type");
  if (const char* typeName = KnownRegistryTypeName(type)) {
    json.Text(typeName);
  } else {
    json.Number(type);
  }
  if (type == platform::REG_DWORD && data.size() == 4) {
    json.NumberMember("data", DwordOf(data));
  } else if (IsTextType(type) && !data.empty() && data.back() == '\0') {
    // The text without its closing zero; the exact bytes beside it when the
    // text is not UTF-8.
    json.Key("data");
    if (!json.Text(data.substr(0, data.size() - 1))) json.HexMember("data_hex", data);
  } else {
    json.HexMember("data_hex", data);
  }
}

std::uint32_t DwordOf(std::string_view data) {
  std::uint32_t number = 0;
  for (std::size_t i = data.size(); i-- > 0;) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

void WriteJsonPackageReport(const OlmiraPackage&, std::time_t now, ReportSink& sink) {
  JsonWriter json(sink);
  json.BeginObject();
  json.TextMember("format", "olmira-package-report");
  json.NumberMember("schema_version", kJsonReportSchemaVersion);
  json.TextMember("time", IsoUtc(now));
  WriteMachine(json);
  WriteInstalledFiles(json);
  WriteBaseIni(json);
  json.Key("registry");
  json.BeginObject();
  json.TextMember("tree", kProductTree);
  json.Key("HKEY_LOCAL_MACHINE");
  WriteRegistryTree(platform::HKEY_LOCAL_MACHINE, json);
  json.Key("HKEY_CURRENT_USER");
  WriteRegistryTree(platform::HKEY_CURRENT_USER, json);
  json.EndObject();
  json.EndObject();
  json.Finish();
}

// LibRegistry: the patient counters of the base INI file ("OlmiraBase.ini",
// section "Patients", in the data folder of the session "default"), and their
// one-time migration from the machine patient counters.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "Platform/FileLock.h"
#include "Platform/FileSystem.h"
#include "Platform/Ini.h"
#include "Platform/Trace.h"

namespace {

constexpr const char kBaseIniName[] = "OlmiraBase.ini";
constexpr const char kPatientsSection[] = "Patients";

// The leading decimal number of `text` (blanks, an optional sign, digits);
// 0 when there is none. Numbers beyond int are held at its limits.
int LeadingNumber(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int ReadCounter(const char* iniPath, const char* counterName) {
  char text[256];
  platform::GetPrivateProfileString(kPatientsSection, counterName, "0", text, sizeof text, iniPath);
  return LeadingNumber(text);
}

bool WriteCounter(const char* iniPath, const char* counterName, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return platform::WritePrivateProfileString(kPatientsSection, counterName, text, iniPath);
}

}  // namespace

bool LibRegistry::FormBaseIniPath(char (&buffer)[260]) {
  LibFilePath path;
  GetDefaultPath(libregistry::kDefaultSession, nullptr, path);
  // No folder: the stored one cannot be used, and no other may take its place.
  if (path.GetFolderPath()[0] == '\0') return false;
  path.SetFileName(kBaseIniName);
  return libregistry::CopyText(buffer, path.GetFullPath()) && buffer[0] != '\0';
}

int LibRegistry::GetPatientCounter(const char* counterName) {
  OLMIRA_ASSERT(counterName != nullptr);
  char iniPath[260];
  if (counterName == nullptr || !FormBaseIniPath(iniPath)) return 0;
  return ReadCounter(iniPath, counterName);
}

bool LibRegistry::IncrementPatientCounter(const char* counterName) {
  OLMIRA_ASSERT(counterName != nullptr);
  char iniPath[260];
  if (counterName == nullptr || !FormBaseIniPath(iniPath)) {
    m_sharedFileProblem = "The base INI file has no usable place; the patient counter was not counted.";
    return false;
  }
  m_sharedFileProblem.clear();
  // Held across the read and the write: other programs of the suite that
  // increment a counter of the same file wait, so no increment is lost.
  // Without the lock an increment could be lost and a code repeat: refused.
  const platform::FileLock lock(iniPath);
  if (!lock.IsLocked()) {
    OLMIRA_TRACE("LibRegistry::Cannot lock '%s'\n", iniPath);
    m_sharedFileProblem = "The patient counter '" + std::string(counterName) + "' was not counted: '" +
                          std::string(iniPath) + ".lock' cannot be used as its lock.";
    return false;
  }
  const int value = ReadCounter(iniPath, counterName);
  if (value == INT_MAX) {
    OLMIRA_TRACE("LibRegistry::Patient counter '%s' at its largest value\n", counterName);
    m_sharedFileProblem = "The patient counter '" + std::string(counterName) + "' is at its largest value.";
    return false;
  }
  if (!WriteCounter(iniPath, counterName, value + 1)) {  // a failed write keeps the old value
    m_sharedFileProblem = "The patient counter '" + std::string(counterName) +
                          "' was not counted: " + libregistry::ProfileWriteProblem(iniPath);
    return false;
  }
  return true;
}

bool LibRegistry::MigratePatientsToBaseIni() {
  char iniPath[260];
  if (!FormBaseIniPath(iniPath)) return false;
  const platform::FileLock lock(iniPath);
  if (!lock.IsLocked()) OLMIRA_TRACE("LibRegistry::Cannot lock '%s'\n", iniPath);
  return MigrateLockedPatients(iniPath);
}

bool LibRegistry::MigrateLockedPatients(const char* iniPath) {
  // An existing base INI (made by another user or program) is never filled.
  if (platform::PathExists(iniPath)) return true;

  char keyPath[300];
  platform::HKEY key = nullptr;
  if (!FormatProductKeyPath(keyPath, sizeof keyPath, "\\Patients")) return true;
  const platform::LSTATUS opened = platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath,
                                                            libregistry::kKeyClass, platform::KEY_READ, &key);
  // No machine counters (and no right to make their key): nothing to migrate.
  if (opened == platform::ERROR_FILE_NOT_FOUND || opened == platform::ERROR_ACCESS_DENIED) return true;
  if (opened != platform::ERROR_SUCCESS) return false;

  // Names and "%d" texts, then one write of them all.
  std::vector<std::pair<std::string, std::string>> counters;
  platform::LSTATUS status = platform::ERROR_SUCCESS;
  for (std::uint32_t index = 0;; ++index) {
    char name[256];
    std::uint32_t nameLength = sizeof name;
    std::uint32_t type = 0;
    std::uint8_t data[4] = {};
    std::uint32_t dataSize = sizeof data;
    status = platform::RegEnumValue(key, index, name, &nameLength, &type, data, &dataSize);
    // A value with more than 4 bytes of data is no counter: skipped, and the
    // counters after it are still migrated.
    if (status == platform::ERROR_MORE_DATA) continue;
    if (status != platform::ERROR_SUCCESS) break;
    // Only numbers are counters; a short text would read as a number of its bytes.
    if (type != platform::REG_DWORD || dataSize != 4) continue;
    const std::uint32_t raw = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                              static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int32_t>(raw)));
    counters.emplace_back(name, text);
  }
  platform::RegCloseKey(key);
  if (status != platform::ERROR_NO_MORE_ITEMS) return false;  // the list could not be read whole
  if (counters.empty()) return true;

  std::vector<platform::ProfileEntry> entries;
  entries.reserve(counters.size());
  for (const auto& [name, text] : counters) entries.push_back({name.c_str(), text.c_str()});
  return platform::WritePrivateProfileStrings(kPatientsSection, entries, iniPath);
}

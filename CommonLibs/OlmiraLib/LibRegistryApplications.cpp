// LibRegistry: the application list ("Application<n>" entries) and the
// companion programs (recorder, listener, manager).
#include <cstdio>
#include <string_view>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "OlmiraLib/LibUtf8Text.h"
#include "Platform/FileSystem.h"
#include "Platform/Trace.h"

namespace {

// The longest entry a reader of the list takes back (the value buffer).
constexpr std::size_t kMaxEntryLength = 254;

// Formats the value name of an entry into its 20-character buffer; false for
// a negative index or one whose name does not fit.
bool EntryValueName(std::int32_t index, char (&name)[20]) {
  if (index < 0) return false;
  const int length = std::snprintf(name, sizeof name, "Application%d", static_cast<int>(index));
  return length > 0 && static_cast<std::size_t>(length) < sizeof name;
}

// The field at `which` (0: name, 1: detail) of an entry. Fields are the runs
// of characters other than '[' and ']'; empty runs are no field. UTF-8
// continuation bytes never equal a bracket.
std::string_view EntryField(std::string_view entry, int which) {
  for (int field = 0;; ++field) {
    const std::size_t start = entry.find_first_not_of("[]");
    if (start == std::string_view::npos) return {};
    entry.remove_prefix(start);
    const std::size_t end = entry.find_first_of("[]");
    const std::string_view token = entry.substr(0, end);
    if (field == which) return token;
    entry.remove_prefix(token.size());
  }
}

// "[<name>][<detail>]" into the 520-character work buffer; false when the
// entry would be longer than a reader of the list takes back.
bool FormatEntry(char (&entry)[520], const char* name, const char* detail) {
  const int length = std::snprintf(entry, sizeof entry, "[%s][%s]", name, detail);
  if (length < 0 || static_cast<std::size_t>(length) > kMaxEntryLength) {
    OLMIRA_TRACE("LibRegistry::Application entry too long: '[%s][%s]'\n", name, detail);
    return false;
  }
  return true;
}

// Reads a companion value into `value`. False (and `value` empty) when the
// value is absent or does not fit the 260-character buffer.
bool ReadCompanionValue(platform::HKEY key, const char* name, char (&value)[260]) {
  std::uint32_t size = sizeof value;
  const platform::LSTATUS status = platform::RegQueryValueEx(key, name, nullptr, libregistry::Bytes(value), &size);
  if (status != platform::ERROR_SUCCESS) {
    if (status == platform::ERROR_MORE_DATA) OLMIRA_TRACE("LibRegistry::Value %s too long, ignored\n", name);
    value[0] = '\0';
    return false;
  }
  value[size < sizeof value ? size : sizeof value - 1] = '\0';
  return true;
}

// Names a companion program in `path` (whose folder is the application
// folder): the stored value's file name when there is one; otherwise the
// first default if that file exists, else the second default whether it
// exists or not. `foundTrace` (may be null) is written when a default was
// found on disk.
void NameCompanion(LibFilePath& path, const char* value, const char* firstDefault, const char* secondDefault,
                   const char* foundTrace) {
  if (value[0] != '\0') {
    path.SetFileName(value);  // only its name and extension are kept
    return;
  }
  for (const char* candidate : {firstDefault, secondDefault}) {
    path.SetFileName(candidate);
    if (platform::PathExists(path.GetFullPath())) {
      if (foundTrace != nullptr) OLMIRA_TRACE("%s", foundTrace);
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- application list

std::int32_t LibRegistry::GetApplicationCount() {
  for (std::int32_t index = 0;; ++index) {
    char name[20];
    if (!EntryValueName(index, name) || GetMachineString(name, nullptr)[0] == '\0') return index;
  }
}

const char* LibRegistry::GetApplicationName(std::int32_t index) {
  char name[20];
  char work[520] = {};
  if (EntryValueName(index, name)) libregistry::CopyText(work, GetMachineString(name, nullptr));
  m_valueBuffer[0] = '\0';
  libtext::CopyCut(m_valueBuffer, EntryField(work, 0));
  return m_valueBuffer;
}

const char* LibRegistry::GetApplicationDetail(std::int32_t index) {
  char name[20];
  char work[520] = {};
  if (EntryValueName(index, name)) libregistry::CopyText(work, GetMachineString(name, nullptr));
  m_valueBuffer[0] = '\0';
  libtext::CopyCut(m_valueBuffer, EntryField(work, 1));
  return m_valueBuffer;
}

void LibRegistry::SetApplicationDetail(std::int32_t index, const char* detail) {
  OLMIRA_ASSERT(detail != nullptr);
  char name[20];
  if (detail == nullptr || !EntryValueName(index, name)) return;
  const char* applicationName = GetApplicationName(index);
  if (applicationName[0] == '\0') {
    // An entry without a name would read back with the detail as its name.
    OLMIRA_TRACE("LibRegistry::No application entry %d\n", static_cast<int>(index));
    return;
  }
  char entry[520];
  if (!FormatEntry(entry, applicationName, detail)) return;
  SetUserString(name, entry);
}

void LibRegistry::AddApplication(const char* applicationName, const char* detail) {
  OLMIRA_ASSERT(applicationName != nullptr);
  OLMIRA_ASSERT(detail != nullptr);
  if (applicationName == nullptr || detail == nullptr) return;
  const std::int32_t count = GetApplicationCount();
  for (std::int32_t index = 0; index < count; ++index) {
    if (libregistry::EqualsIgnoringAsciiCase(GetApplicationName(index), applicationName)) return;
  }
  char entry[520];
  if (!FormatEntry(entry, applicationName, detail)) return;

  // The list is read from the machine key, additions live in the user key
  // after the machine entries: skip the additions made before (by this or
  // another program) so that none is replaced.
  for (std::int32_t index = count;; ++index) {
    char name[20];
    if (!EntryValueName(index, name)) return;
    const char* added = GetUserString(name, nullptr);
    if (added[0] == '\0') {
      SetUserString(name, entry);
      return;
    }
    char work[520];
    libregistry::CopyText(work, added);
    if (libregistry::EqualsIgnoringAsciiCase(EntryField(work, 0), applicationName)) return;
  }
}

// ---------------------------------------------------------------- companion programs

void LibRegistry::GetCompanionPath(LibFilePath& path, const char* valueName, const char* firstDefault,
                                   const char* secondDefault, const char* foundTrace) {
  char value[260] = {};
  // First: the application folder lookup opens the machine key itself.
  GetApplicationPath(path);
  OpenMachineKey();
  ReadCompanionValue(s_machineKey, valueName, value);
  CloseMachineKey();
  NameCompanion(path, value, firstDefault, secondDefault, foundTrace);
}

void LibRegistry::GetRecorderPath(LibFilePath& path) {
  GetCompanionPath(path, "AppRecorder", "PymRecorder.exe", "ZelRecorder.exe", nullptr);
}

void LibRegistry::GetListenerPath(LibFilePath& path) {
  GetCompanionPath(path, "AppListener", "PymHear.exe", "Rilout.exe", "LibRegistry::Missing or bad key AppListener\n");
}

void LibRegistry::GetManagerPath(LibFilePath& path) {
  char value[260] = {};
  OpenMachineKey();
  const bool read = ReadCompanionValue(s_machineKey, "AppManager", value);
  CloseMachineKey();
  if (!read) {
    OLMIRA_TRACE("LibRegistry::missing AppManager key");
    libregistry::CopyText(value, "OlmiraManager.exe");
  }
  path.SetFileName(value);
}

// LibRegistry: instance, shared keys, typed values and the tree copy.
#include "OlmiraLib/LibRegistry.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "OlmiraLib/LibRegistryText.h"
#include "Platform/FileLock.h"
#include "Platform/Trace.h"

using platform::HKEY;
using platform::LSTATUS;

bool LibRegistry::s_instanceCreated = false;
LibRegistry* LibRegistry::s_instance = nullptr;
char LibRegistry::s_productName[256] = "Olmira";
HKEY LibRegistry::s_userKey = nullptr;
HKEY LibRegistry::s_machineKey = nullptr;
HKEY LibRegistry::s_sessionKey = nullptr;

namespace {

// A 32-bit number as REG_DWORD stores it: least significant byte first.
void PutNumber(std::uint32_t value, std::uint8_t (&bytes)[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetNumber(const std::uint8_t (&bytes)[4]) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Reads up to 4 bytes of a value as a number; fewer bytes leave the high bytes zero.
LSTATUS ReadNumber(HKEY key, const char* name, std::uint32_t* value) {
  std::uint8_t bytes[4] = {};
  std::uint32_t size = sizeof bytes;
  const LSTATUS status = platform::RegQueryValueEx(key, name, nullptr, bytes, &size);
  if (status == platform::ERROR_SUCCESS) *value = GetNumber(bytes);
  return status;
}

// Only a value that is not there takes a default's place in the store. One
// that is there but cannot be read (too long, not a number) stays as it is:
// another program of the suite may read it whole.
bool StoreDefaultIn(LSTATUS readStatus) { return readStatus == platform::ERROR_FILE_NOT_FOUND; }

LSTATUS WriteNumber(HKEY key, const char* name, std::uint32_t value) {
  std::uint8_t bytes[4];
  PutNumber(value, bytes);
  return platform::RegSetValueEx(key, name, platform::REG_DWORD, bytes, sizeof bytes);
}

// Closes a key of the library when it is open, and forgets it.
void CloseKey(HKEY* key) {
  if (*key != nullptr) OLMIRA_VERIFY(platform::RegCloseKey(*key) == platform::ERROR_SUCCESS);
  *key = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

LibRegistry::LibRegistry(const char* productName) : m_valueBuffer{} {
  OLMIRA_ASSERT(productName != nullptr);
  if (s_instanceCreated) {
    // The destructor of the old instance clears the class-wide state.
    delete s_instance;
    s_instance = nullptr;
    OLMIRA_TRACE("Warning, instance registry re-created\n");
  }
  s_instanceCreated = true;
  s_instance = this;
  s_userKey = nullptr;
  s_machineKey = nullptr;
  // A key name has at most 255 characters; a longer name is cut.
  OLMIRA_VERIFY(libregistry::CopyText(s_productName, productName != nullptr ? productName : ""));

  OpenUserKey();
  if (ReadCopyMarker() == CopyMarker::kMissing) {
    // The base INI lock is taken inside the copy's transaction and held until
    // the migration is over: a program that starts once the copy shows, and
    // increments a counter, waits for the migrated counters.
    std::optional<platform::FileLock> baseIniLock;
    char iniPath[260] = "";
    const bool copied = CopyMachineTreeOnce(iniPath, &baseIniLock);
    CloseUserKey();
    if (copied) {
      OLMIRA_TRACE("LibRegistry::Settings copied from the machine tree\n");
      const bool migrated = iniPath[0] != '\0' && MigrateLockedPatients(iniPath);
      baseIniLock.reset();
      FinishMigration(migrated);
      return;
    }
    OpenUserKey();
  }
  // Another program made the copy; its migration, or a migration that an
  // earlier start could not finish, may still be owed.
  const bool owed = ReadCopyMarker() == CopyMarker::kMigrationOwed;
  CloseUserKey();
  if (owed) FinishMigration(MigratePatientsToBaseIni());
}

LibRegistry::CopyMarker LibRegistry::ReadCopyMarker() {
  char marker[260] = {};
  std::uint32_t size = sizeof marker - 1;
  std::uint32_t type = 0;
  if (platform::RegQueryValueEx(s_userKey, libregistry::kCopyMarker, &type, libregistry::Bytes(marker), &size) !=
      platform::ERROR_SUCCESS) {
    return CopyMarker::kMissing;
  }
  return type == platform::REG_SZ && std::strcmp(marker, libregistry::kMigrationOwed) == 0 ? CopyMarker::kMigrationOwed
                                                                                         : CopyMarker::kDone;
}

LSTATUS LibRegistry::WriteCopyMarker(const char* text) {
  const LSTATUS status = platform::RegSetValueEx(s_userKey, libregistry::kCopyMarker, platform::REG_SZ,
                                                 libregistry::Bytes(text), libregistry::StoredLength(text));
  OLMIRA_ASSERT(status == platform::ERROR_SUCCESS);
  return status;
}

void LibRegistry::FinishMigration(bool migrated) {
  if (!migrated) {
    OLMIRA_TRACE("LibRegistry::Patient counters not migrated; tried again at the next start\n");
    return;
  }
  // Written after the lock is let go: the lock is never held while waiting
  // for the user hive, which the first start holds while waiting for the lock.
  OpenUserKey();
  if (ReadCopyMarker() == CopyMarker::kMigrationOwed) WriteCopyMarker("");  // a failure: tried again, harmlessly
  CloseUserKey();
}

bool LibRegistry::CopyMachineTreeOnce(char (&iniPath)[260], std::optional<platform::FileLock>* baseIniLock) {
  // Another program of the suite may be making the same first copy right
  // now. The transaction serialises the two on the user hive; whichever
  // comes second finds the marker and copies nothing.
  bool copied = false;
  const LSTATUS status = platform::RegTransaction(platform::HKEY_CURRENT_USER, [&]() -> LSTATUS {
    if (ReadCopyMarker() != CopyMarker::kMissing) return platform::ERROR_SUCCESS;
    copied = true;
    OpenMachineKey();
    if (s_machineKey != nullptr && s_userKey != nullptr) CopyKeyTree(s_machineKey, s_userKey);
    CloseMachineKey();
    // The base INI's folder comes with the copy: its path is known only now,
    // and its lock is taken before anyone can see the marker.
    if (FormBaseIniPath(iniPath)) {
      baseIniLock->emplace(iniPath);
      if (!(*baseIniLock)->IsLocked()) OLMIRA_TRACE("LibRegistry::Cannot lock '%s'\n", iniPath);
    } else {
      iniPath[0] = '\0';
    }
    // The marker is written even when the machine tree could not be read:
    // the copy is tried once per user. It says the migration is owed until
    // that has run.
    return WriteCopyMarker(libregistry::kMigrationOwed);
  });
  // A transaction that failed left the user tree as it was, without marker:
  // the next construction tries again.
  OLMIRA_ASSERT(status == platform::ERROR_SUCCESS);
  if (status != platform::ERROR_SUCCESS) baseIniLock->reset();
  return copied && status == platform::ERROR_SUCCESS;
}

LibRegistry::~LibRegistry() {
  OLMIRA_ASSERT(s_userKey == nullptr);
  OLMIRA_ASSERT(s_machineKey == nullptr);
  // Only the instance in force owns the class-wide state.
  if (s_instance == this || s_instance == nullptr) {
    s_instanceCreated = false;
    s_instance = nullptr;
    s_productName[0] = '\0';
  }
}

LibRegistry* LibRegistry::GetInstance() {
  if (s_instance == nullptr) {
    OLMIRA_TRACE("Warning : registry was not created\n");
    new LibRegistry("Olmira");  // registers itself as the instance
  }
  return s_instance;
}

LibRegistry* LibRegistry::CreateInstance(const char* productName) {
  std::string problem;
  if (platform::RegCheckHive(platform::HKEY_CURRENT_USER, &problem) != platform::ERROR_SUCCESS) {
    OLMIRA_TRACE("LibRegistry::Cannot use the user registry: %s\n", problem.c_str());
    return nullptr;
  }
  return new LibRegistry(productName);
}

void LibRegistry::AssertValid() const {
  platform::LibObject::AssertValid();
  OLMIRA_ASSERT(s_instanceCreated);
  OLMIRA_ASSERT(s_instance != nullptr);
}

void LibRegistry::Dump(platform::DumpContext& context) const {
  platform::LibObject::Dump(context);
  context << "ok\n";
}

// ---------------------------------------------------------------- shared keys

bool LibRegistry::FormatProductKeyPath(char* buffer, std::size_t capacity, const char* suffix) {
  const int length = std::snprintf(buffer, capacity, "Software\\Trabeq\\%s%s", s_productName, suffix);
  return length >= 0 && static_cast<std::size_t>(length) < capacity;
}

void LibRegistry::OpenProductKey(HKEY root, std::uint32_t access, HKEY* key) {
  char path[300];
  *key = nullptr;
  if (!FormatProductKeyPath(path, sizeof path, "")) return;
  OLMIRA_VERIFY(platform::RegCreateKeyEx(root, path, libregistry::kKeyClass, access, key) ==
                platform::ERROR_SUCCESS);
}

void LibRegistry::OpenUserKey() {
  OLMIRA_ASSERT(s_userKey == nullptr);
  OpenProductKey(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS, &s_userKey);
}

void LibRegistry::CloseUserKey() { CloseKey(&s_userKey); }

void LibRegistry::OpenMachineKey() {
  OLMIRA_ASSERT(s_machineKey == nullptr);
  OpenProductKey(platform::HKEY_LOCAL_MACHINE, platform::KEY_READ, &s_machineKey);
}

void LibRegistry::CloseMachineKey() { CloseKey(&s_machineKey); }

void LibRegistry::OpenSessionKey(const char* sessionName) {
  OLMIRA_ASSERT(s_sessionKey == nullptr);
  OLMIRA_ASSERT(sessionName != nullptr);
  s_sessionKey = nullptr;
  // A name that does not fit would name another session once cut: refused.
  char path[256];
  const int length = std::snprintf(path, sizeof path, "Software\\Trabeq\\%s\\Sessions\\%s", s_productName,
                                   sessionName != nullptr ? sessionName : "");
  const bool fits = length >= 0 && static_cast<std::size_t>(length) < sizeof path;
  OLMIRA_ASSERT(fits);
  if (!fits) return;
  OLMIRA_VERIFY(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, path, libregistry::kSessionKeyClass,
                                         platform::KEY_ALL_ACCESS, &s_sessionKey) == platform::ERROR_SUCCESS);
}

void LibRegistry::CloseSessionKey() { CloseKey(&s_sessionKey); }

// ---------------------------------------------------------------- typed values

LSTATUS LibRegistry::ReadValueBuffer(HKEY key, const char* name) {
  // 255 bytes: a text of up to 254 characters and its zero. The last byte of
  // the buffer stays a zero whatever the stored data.
  std::uint32_t size = sizeof m_valueBuffer - 1;
  m_valueBuffer[0] = '\0';
  const LSTATUS status = platform::RegQueryValueEx(key, name, nullptr, libregistry::Bytes(m_valueBuffer), &size);
  if (status != platform::ERROR_SUCCESS) {
    m_valueBuffer[0] = '\0';
    return status;
  }
  m_valueBuffer[size < sizeof m_valueBuffer ? size : sizeof m_valueBuffer - 1] = '\0';
  return status;
}

const char* LibRegistry::GetUserString(const char* name, const char* defaultText) {
  OLMIRA_ASSERT(name != nullptr);
  m_valueBuffer[0] = '\0';
  OpenUserKey();
  const LSTATUS status = ReadValueBuffer(s_userKey, name);
  if (status != platform::ERROR_SUCCESS && defaultText != nullptr) {
    // Cut to what a later read can take back.
    libregistry::CopyText(m_valueBuffer, sizeof m_valueBuffer - 1, defaultText);
    if (StoreDefaultIn(status)) {
      OLMIRA_VERIFY(platform::RegSetValueEx(s_userKey, name, platform::REG_SZ, libregistry::Bytes(m_valueBuffer),
                                            libregistry::StoredLength(m_valueBuffer)) == platform::ERROR_SUCCESS);
    }
  }
  CloseUserKey();
  return m_valueBuffer;
}

std::uint32_t LibRegistry::GetUserNumber(const char* name, std::uint32_t defaultValue) {
  OLMIRA_ASSERT(name != nullptr);
  OpenUserKey();
  std::uint32_t result = 0;
  const LSTATUS status = ReadNumber(s_userKey, name, &result);
  if (status != platform::ERROR_SUCCESS) {
    result = defaultValue;
    if (StoreDefaultIn(status)) OLMIRA_VERIFY(WriteNumber(s_userKey, name, result) == platform::ERROR_SUCCESS);
  }
  CloseUserKey();
  return result;
}

void LibRegistry::SetUserString(const char* name, const char* text) {
  OLMIRA_ASSERT(name != nullptr);
  OLMIRA_ASSERT(text != nullptr);
  if (text == nullptr) return;
  OpenUserKey();
  OLMIRA_VERIFY(platform::RegSetValueEx(s_userKey, name, platform::REG_SZ, libregistry::Bytes(text),
                                        libregistry::StoredLength(text)) == platform::ERROR_SUCCESS);
  CloseUserKey();
}

void LibRegistry::SetUserNumber(const char* name, std::uint32_t value) {
  OLMIRA_ASSERT(name != nullptr);
  OpenUserKey();
  OLMIRA_VERIFY(WriteNumber(s_userKey, name, value) == platform::ERROR_SUCCESS);
  CloseUserKey();
}

const char* LibRegistry::GetMachineString(const char* name, const char* defaultText) {
  OLMIRA_ASSERT(name != nullptr);
  m_valueBuffer[0] = '\0';
  OpenMachineKey();
  if (ReadValueBuffer(s_machineKey, name) != platform::ERROR_SUCCESS && defaultText != nullptr) {
    libregistry::CopyText(m_valueBuffer, defaultText);
  }
  CloseMachineKey();
  return m_valueBuffer;
}

std::uint32_t LibRegistry::GetMachineNumber(const char* name, std::uint32_t defaultValue) {
  OLMIRA_ASSERT(name != nullptr);
  OpenMachineKey();
  std::uint32_t result = 0;
  if (ReadNumber(s_machineKey, name, &result) != platform::ERROR_SUCCESS) result = defaultValue;
  CloseMachineKey();
  return result;
}

bool LibRegistry::SetMachineString(const char* name, const char* text) {
  OLMIRA_ASSERT(name != nullptr);
  OLMIRA_ASSERT(text != nullptr);
  if (text == nullptr) return false;
  char path[300];
  HKEY key = nullptr;
  if (!FormatProductKeyPath(path, sizeof path, "") ||
      platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, path, libregistry::kKeyClass, platform::KEY_WRITE, &key) !=
          platform::ERROR_SUCCESS) {
    return false;
  }
  const bool written = platform::RegSetValueEx(key, name, platform::REG_SZ, libregistry::Bytes(text),
                                               libregistry::StoredLength(text)) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return written;
}

bool LibRegistry::SetMachineNumber(const char* name, std::uint32_t value) {
  OLMIRA_ASSERT(name != nullptr);
  char path[300];
  HKEY key = nullptr;
  if (!FormatProductKeyPath(path, sizeof path, "") ||
      platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, path, libregistry::kKeyClass, platform::KEY_WRITE, &key) !=
          platform::ERROR_SUCCESS) {
    return false;
  }
  const bool written = WriteNumber(key, name, value) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return written;
}

// ---------------------------------------------------------------- tree copy

void LibRegistry::CopyKeyTree(HKEY source, HKEY destination) {
  // Values. Names always fit (a name has at most 255 characters); data that
  // does not fit the working buffer is fetched whole, so a large value does
  // not cut the copy short.
  char name[256];
  std::uint8_t data[256];
  std::vector<std::uint8_t> large;
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t nameLength = sizeof name;
    std::uint32_t type = 0;
    std::uint32_t dataSize = sizeof data;
    LSTATUS status = platform::RegEnumValue(source, index, name, &nameLength, &type, data, &dataSize);
    const std::uint8_t* bytes = data;
    if (status == platform::ERROR_MORE_DATA) {
      nameLength = sizeof name;
      status = platform::RegEnumValue(source, index, name, &nameLength, &type, nullptr, nullptr);
      if (status == platform::ERROR_SUCCESS) {
        status = platform::RegQueryValueEx(source, name, &type, nullptr, &dataSize);
      }
      if (status == platform::ERROR_SUCCESS) {
        large.resize(dataSize);
        status = platform::RegQueryValueEx(source, name, &type, large.data(), &dataSize);
        bytes = large.data();
      }
    }
    if (status != platform::ERROR_SUCCESS) break;
    OLMIRA_VERIFY(platform::RegSetValueEx(destination, name, type, bytes, dataSize) == platform::ERROR_SUCCESS);
  }

  // Subkeys, each with everything below it.
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t nameLength = sizeof name;
    if (platform::RegEnumKeyEx(source, index, name, &nameLength, nullptr, nullptr, nullptr) !=
        platform::ERROR_SUCCESS) {
      break;
    }
    HKEY from = nullptr;
    if (platform::RegOpenKeyEx(source, name, platform::KEY_READ, &from) != platform::ERROR_SUCCESS) continue;
    HKEY to = nullptr;
    if (platform::RegCreateKeyEx(destination, name, "", platform::KEY_ALL_ACCESS, &to) == platform::ERROR_SUCCESS) {
      CopyKeyTree(from, to);
      platform::RegCloseKey(to);
    }
    platform::RegCloseKey(from);
  }
}

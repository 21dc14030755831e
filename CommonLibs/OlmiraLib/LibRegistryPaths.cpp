// LibRegistry: the storage folders (data folder per session, temporary
// folder, application folder).
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "Platform/FileSystem.h"
#include "Platform/Trace.h"

namespace {

constexpr const char kDefaultPathValue[] = "DefaultPath";
constexpr const char kTemporaryPathValue[] = "PathTemporary";
constexpr const char kApplicationPathValue[] = "PathApplications";

enum class StoredFolder { kFound, kMissing, kUnreadable };

// Reads a folder text of up to 259 characters into `folder`. kUnreadable: the
// value is there but longer; kMissing: it is not there (or the key could not
// be opened: the defaults apply, as for any read through a failed open).
StoredFolder ReadFolder(platform::HKEY key, const char* name, char (&folder)[260]) {
  std::uint32_t size = sizeof folder;
  folder[0] = '\0';
  const platform::LSTATUS status =
      platform::RegQueryValueEx(key, name, nullptr, libregistry::Bytes(folder), &size);
  if (status != platform::ERROR_SUCCESS) {
    folder[0] = '\0';
    return status == platform::ERROR_MORE_DATA ? StoredFolder::kUnreadable : StoredFolder::kMissing;
  }
  folder[size < sizeof folder ? size : sizeof folder - 1] = '\0';
  return StoredFolder::kFound;
}

// Takes a stored folder into `path`, or none at all: a folder that cannot be
// used is never replaced by another one, where data would then be read or
// written in its stead. False (trace line, empty folder) when unusable.
bool TakeStoredFolder(StoredFolder read, const char* folder, const char* valueName, LibFilePath& path) {
  path.SetFolder("");
  if (read == StoredFolder::kFound) path.SetFolder(folder);
  if (path.GetFolderPath()[0] != '\0') return true;
  OLMIRA_TRACE("LibRegistry::Folder '%s' cannot be used (%s), nothing is read or written there\n", valueName,
               read == StoredFolder::kFound ? (folder[0] == '\0' ? "empty" : "too long for a path")
                                            : "too long to read");
  return false;
}

// Resolves the session and value names of the data-folder operations into
// their 80-character working buffers (79 characters each). A name that does
// not fit would name another session or value once cut: refused (false).
bool ResolveNames(LibRegistry& registry, const char* sessionName, const char* valueName, char (&session)[80],
                  char (&value)[80]) {
  const char* resolved = sessionName != nullptr ? sessionName : registry.GetCurrentSession();
  if (!libregistry::CopyText(session, resolved)) {
    OLMIRA_TRACE("LibRegistry::Session name too long: '%s'\n", resolved);
    return false;
  }
  const char* name = valueName != nullptr ? valueName : kDefaultPathValue;
  if (!libregistry::CopyText(value, name)) {
    OLMIRA_TRACE("LibRegistry::Value name too long: '%s'\n", name);
    return false;
  }
  return true;
}

}  // namespace

void LibRegistry::GetDefaultPath(const char* sessionName, const char* valueName, LibFilePath& path) {
  OLMIRA_ASSERT(path.GetName()[0] == '\0' && path.GetExtension()[0] == '\0');
  char session[80];
  char value[80];
  // The session name is resolved (through the user product key, into the
  // value buffer) before the session key is opened.
  if (!ResolveNames(*this, sessionName, valueName, session, value)) return;

  OpenSessionKey(session);
  char folder[260];
  const StoredFolder read = ReadFolder(s_sessionKey, value, folder);
  if (read != StoredFolder::kMissing) {
    TakeStoredFolder(read, folder, value, path);
  } else {
    // The folder "Records": on the NT family in the folder the platform names
    // for it (Linux: the suite's machine state folder, as programs make no
    // folders at the root of the file system; Windows: the root of the system
    // drive), inside the application folder on the Windows 95 family.
    if (GetOsFamily() > 4) {
      path.SetFolder(platform::GetRecordsParentFolder().c_str());
    } else {
      GetApplicationPath(path);
    }
    path.AppendDirectory("Records");
    // The folder alone: a file name left in the object never becomes part
    // of the stored folder.
    libregistry::CopyText(folder, path.GetFolderPath());
    platform::CreateDirectory(folder);  // it may exist already; a failure is ignored
    if (folder[0] != '\0') {
      platform::RegSetValueEx(s_sessionKey, value, platform::REG_SZ, libregistry::Bytes(folder),
                              libregistry::StoredLength(folder));
    }
  }
  CloseSessionKey();
}

void LibRegistry::SetDefaultPath(const char* sessionName, const char* valueName, LibFilePath& path) {
  char session[80];
  char value[80];
  if (!ResolveNames(*this, sessionName, valueName, session, value)) return;

  OpenSessionKey(session);
  char folder[260];
  libregistry::CopyText(folder, path.GetFolderPath());
  platform::RegSetValueEx(s_sessionKey, value, platform::REG_SZ, libregistry::Bytes(folder),
                          libregistry::StoredLength(folder));
  CloseSessionKey();
}

void LibRegistry::GetTemporaryPath(LibFilePath& path) {
  char folder[260];
  OpenUserKey();
  const StoredFolder read = ReadFolder(s_userKey, kTemporaryPathValue, folder);
  if (read != StoredFolder::kFound) {
    const std::string system = platform::GetTempPath();
    // A system folder longer than 259 characters cannot be held: not stored.
    // Nor is it stored over a folder that is there but too long to read.
    if (!libregistry::CopyText(folder, system.c_str())) {
      folder[0] = '\0';
    } else if (read == StoredFolder::kMissing) {
      OLMIRA_VERIFY(platform::RegSetValueEx(s_userKey, kTemporaryPathValue, platform::REG_SZ,
                                            libregistry::Bytes(folder),
                                            libregistry::StoredLength(folder)) == platform::ERROR_SUCCESS);
    }
  }
  CloseUserKey();
  path.SetFolder(folder);
}

void LibRegistry::GetApplicationPath(LibFilePath& path) {
  char folder[260];
  OpenMachineKey();
  const StoredFolder read = ReadFolder(s_machineKey, kApplicationPathValue, folder);
  CloseMachineKey();
  if (read != StoredFolder::kMissing) {
    TakeStoredFolder(read, folder, kApplicationPathValue, path);
    return;
  }
  const std::string current = platform::GetCurrentDirectory();
  if (!libregistry::CopyText(folder, current.c_str())) folder[0] = '\0';
  OLMIRA_TRACE("LibRegistry::Missing Application path key ...\n");
  path.SetFolder(folder);
}

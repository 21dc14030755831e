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

// Reads a folder text of up to 259 characters into `folder`; false when the
// value is absent or longer.
bool ReadFolder(platform::HKEY key, const char* name, char (&folder)[260]) {
  std::uint32_t size = sizeof folder;
  folder[0] = '\0';
  if (platform::RegQueryValueEx(key, name, nullptr, libregistry::Bytes(folder), &size) != platform::ERROR_SUCCESS) {
    folder[0] = '\0';
    return false;
  }
  folder[size < sizeof folder ? size : sizeof folder - 1] = '\0';
  return true;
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
  if (ReadFolder(s_sessionKey, value, folder)) {
    path.SetFolder(folder);
  } else {
    // The folder "Records": at the root on the NT family (Linux included; on
    // Windows the root of the system drive), inside the application folder
    // on the Windows 95 family.
    GetApplicationPath(path);
    if (GetOsFamily() > 4) {
      path.SetFolder((platform::GetRecordsParentFolder() + "Records").c_str());
    } else {
      path.AppendDirectory("Records");
    }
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
  if (!ReadFolder(s_userKey, kTemporaryPathValue, folder)) {
    const std::string system = platform::GetTempPath();
    // A system folder longer than 259 characters cannot be held: not stored.
    if (libregistry::CopyText(folder, system.c_str())) {
      OLMIRA_VERIFY(platform::RegSetValueEx(s_userKey, kTemporaryPathValue, platform::REG_SZ,
                                            libregistry::Bytes(folder),
                                            libregistry::StoredLength(folder)) == platform::ERROR_SUCCESS);
    } else {
      folder[0] = '\0';
    }
  }
  CloseUserKey();
  path.SetFolder(folder);
}

void LibRegistry::GetApplicationPath(LibFilePath& path) {
  char folder[260];
  OpenMachineKey();
  if (!ReadFolder(s_machineKey, kApplicationPathValue, folder)) {
    const std::string current = platform::GetCurrentDirectory();
    if (!libregistry::CopyText(folder, current.c_str())) folder[0] = '\0';
    OLMIRA_TRACE("LibRegistry::Missing Application path key ...\n");
  }
  CloseMachineKey();
  path.SetFolder(folder);
}

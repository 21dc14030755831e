// LibRegistry: the current subject of a session and its hand-off to the
// suite's editor.
#include <cstdio>
#include <string>

#include "OlmiraLib/LibPatientInfo.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "OlmiraLib/LibUtf8Text.h"
#include "Platform/FileSystem.h"
#include "Platform/Ini.h"
#include "Platform/Trace.h"

namespace {

constexpr const char kSubjectValue[] = "LibPatientInfo";
// The editor's INI file, named without a folder: it lies in the system folder.
constexpr const char kEditorFile[] = "tonvisca.ini";
constexpr const char kEditorSection[] = "Editor";
constexpr const char kEditorKey[] = "CurrentSubject";

// Copies the session name (the current session's when null) into the
// operation's buffer. A name that does not fit would name another session
// once cut: refused.
bool ResolveSession(LibRegistry& registry, const char* sessionName, char (&session)[80]) {
  const char* resolved = sessionName != nullptr ? sessionName : registry.GetCurrentSession();
  if (!libregistry::CopyText(session, resolved)) {
    OLMIRA_TRACE("LibRegistry::Session name too long: '%s'\n", resolved);
    return false;
  }
  return true;
}

// The subject line is one line of the editor's file: a line break in a text
// would end it and start entries of its own. Control characters become
// blanks.
void BlankControlCharacters(char* text) {
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c == 0x7F) *text = ' ';
  }
}

char SexLetter(std::int32_t sex) {
  if (sex == LibPatientInfo::kSexMale) return 'm';
  if (sex == LibPatientInfo::kSexFemale) return 'f';
  return 'x';
}

}  // namespace

void LibRegistry::GetCurrentSubject(const char* sessionName, LibPatientInfo& subject) {
  char session[80];
  if (!ResolveSession(*this, sessionName, session)) {
    subject.Reset();
    return;
  }

  OpenSessionKey(session);
  char text[260] = {};
  std::uint32_t size = sizeof text;
  std::string whole;  // a stored subject too long for the buffer
  const char* infoString = text;
  const platform::LSTATUS status =
      platform::RegQueryValueEx(s_sessionKey, kSubjectValue, nullptr, libregistry::Bytes(text), &size);
  if (status == platform::ERROR_SUCCESS) {
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
  } else if (status == platform::ERROR_MORE_DATA) {
    // Another program stored more than this buffer holds. The value stays as
    // it is; the record takes what it can hold from its beginning.
    OLMIRA_TRACE("LibRegistry::Subject of session '%s' longer than expected\n", session);
    whole.resize(size);
    if (platform::RegQueryValueEx(s_sessionKey, kSubjectValue, nullptr, libregistry::Bytes(whole.data()), &size) ==
        platform::ERROR_SUCCESS) {
      whole.resize(size);
      infoString = whole.c_str();
    }
  } else if (status == platform::ERROR_FILE_NOT_FOUND) {
    const char empty[1] = {'\0'};
    OLMIRA_VERIFY(platform::RegSetValueEx(s_sessionKey, kSubjectValue, platform::REG_SZ, libregistry::Bytes(empty),
                                          1) == platform::ERROR_SUCCESS);
  }
  CloseSessionKey();
  subject.SetInfoString(infoString);
}

bool LibRegistry::SetCurrentSubject(const char* sessionName, LibPatientInfo& subject) {
  char session[80];
  if (!ResolveSession(*this, sessionName, session)) {
    m_sharedFileProblem = "The session name is too long; the subject was not stored.";
    return false;
  }
  m_sharedFileProblem.clear();

  OpenSessionKey(session);
  char line[260];
  libtext::CopyCut(line, subject.GetInfoString());
  // The hand-off goes on when the session's value cannot be stored: the
  // editor needs the subject more than the session does.
  const platform::LSTATUS stored = platform::RegSetValueEx(s_sessionKey, kSubjectValue, platform::REG_SZ,
                                                           libregistry::Bytes(line), libregistry::StoredLength(line));
  CloseSessionKey();
  if (stored != platform::ERROR_SUCCESS) {
    OLMIRA_TRACE("LibRegistry::Cannot store the subject of session '%s' (error %ld)\n", session, stored);
    m_sharedFileProblem = "The subject cannot be stored in the settings of session '" + std::string(session) + "'.";
  }

  // The editor reads the description as one word: blanks (and control
  // characters) become underscores.
  char description[80];
  libtext::CopyCut(description, subject.GetDescription());
  BlankControlCharacters(description);
  for (char* c = description; *c != '\0'; ++c) {
    if (*c == ' ') *c = '_';
  }
  std::snprintf(line, sizeof line, "%s,%s,%d,%c,%s", subject.GetLastName(), subject.GetFirstName(),
                static_cast<int>(subject.GetAge()), SexLetter(subject.GetSex()), description);
  BlankControlCharacters(line);
  if (!platform::WritePrivateProfileString(kEditorSection, kEditorKey, line, kEditorFile)) {
    OLMIRA_TRACE("LibRegistry::Cannot hand the subject to the editor\n");
    if (!m_sharedFileProblem.empty()) m_sharedFileProblem += ' ';
    m_sharedFileProblem += "The subject cannot be handed to the editor: " +
                           libregistry::ProfileWriteProblem(kEditorFile);
  }
  return m_sharedFileProblem.empty();
}

bool LibRegistry::CheckSharedFiles(std::string* problems) {
  problems->clear();
  char baseIni[260];
  std::string problem;
  if (!FormBaseIniPath(baseIni)) {
    *problems += "The base INI file has no usable place.\n";
  } else if (!platform::CheckProfileWritable(baseIni, &problem)) {
    *problems += "Patient counters: " + problem + "\n";
  }
  if (!platform::CheckProfileWritable(kEditorFile, &problem)) *problems += "Editor hand-off: " + problem + "\n";
  return problems->empty();
}

namespace libregistry {

std::string ProfileWriteProblem(const char* filePath) {
  std::string problem;
  if (!platform::CheckProfileWritable(filePath, &problem)) return problem;
  std::string path(filePath);
  if (path.find('/') == std::string::npos) path = platform::GetSystemFolder() + "/" + path;
  return "The file '" + path + "' cannot be written.";
}

}  // namespace libregistry

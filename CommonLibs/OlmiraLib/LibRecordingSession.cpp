/*
 * Loads a session snapshot: each constructor fills m_sessionName and then calls LoadSessionData,
 * which asks the registry for the subject and this program's data folder. Every refused name ends
 * in Clear, so the name, the subject and the folder are emptied together.
 */
#include "OlmiraLib/LibRecordingSession.h"

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "Platform/Trace.h"

LibRecordingSession::LibRecordingSession() : m_sessionName{} { LoadCurrentSession(); }

LibRecordingSession::LibRecordingSession(const char* sessionName) : m_sessionName{} {
  OLMIRA_ASSERT(sessionName != nullptr);
  // A name cut short would load another session.
  if (sessionName == nullptr || !libregistry::CopyText(m_sessionName, sessionName)) {
    OLMIRA_TRACE("LibRecordingSession::Session name too long: '%s'\n", sessionName != nullptr ? sessionName : "");
    Clear();
    return;
  }
  LoadSessionData();
}

void LibRecordingSession::LoadCurrentSession() {
  // Clearing first means no subject or folder from an earlier load remains.
  Clear();
  const char* current = LibRegistry::GetInstance()->GetCurrentSession();
  if (!libregistry::CopyText(m_sessionName, current)) {
    OLMIRA_TRACE("LibRecordingSession::Session name too long: '%s'\n", current);
    Clear();
    return;
  }
  LoadSessionData();
}

void LibRecordingSession::Clear() {
  m_sessionName[0] = '\0';
  m_subject.Reset();
  m_dataFolder.SetPath("");
}

void LibRecordingSession::LoadSessionData() {
  LibRegistry::GetInstance()->GetCurrentSubject(m_sessionName, m_subject);
  // The folder is emptied before the registry call, so no path from an earlier load stays when the
  // call writes none.
  m_dataFolder.SetPath("");
  LibRegistry::GetInstance()->GetDefaultPath(m_sessionName, LibApplication::GetName().c_str(), m_dataFolder);
}

void LibRecordingSession::AssertValid() const { platform::LibObject::AssertValid(); }

void LibRecordingSession::Dump(platform::DumpContext& context) const {
  platform::LibObject::Dump(context);
  context << "ok\n";
}

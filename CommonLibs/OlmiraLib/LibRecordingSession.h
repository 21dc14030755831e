#pragma once
// LibRecordingSession: one program's view of a recording session of the
// suite: the session's name, the subject stored with it, and the folder in
// which this program keeps its data for the session.
//
// A snapshot taken from the settings registry (LibRegistry::GetInstance())
// when it is made or reloaded; it writes nothing back, except what the
// registry itself stores on first use (an absent subject is created empty,
// an absent data folder is computed, created and stored). Later changes in
// the registry are not seen until the next load. Loading a named session
// does not make it the current session.
//
// The data folder is the session's value named after the running program
// (LibApplication::GetName()): each program of the suite has its own folder
// for one session.
//
// Thread-safety: none, like LibRegistry.

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibPatientInfo.h"
#include "Platform/Object.h"

class LibRecordingSession : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(LibRecordingSession)

 public:
  // Takes the current session (LoadCurrentSession).
  LibRecordingSession();
  // Takes the named session. REQUIRES: sessionName not null. A name of more
  // than 79 characters is refused (trace line): the record stays empty.
  explicit LibRecordingSession(const char* sessionName);
  ~LibRecordingSession() override = default;
  LibRecordingSession(const LibRecordingSession&) = delete;
  LibRecordingSession& operator=(const LibRecordingSession&) = delete;

  // Takes the current session's name, its subject and this program's data
  // folder for it. A current session name of more than 79 characters is
  // refused (trace line): the record is left empty.
  void LoadCurrentSession();

  // Base check only.
  void AssertValid() const override;
  // The base dump, then the line "ok".
  void Dump(platform::DumpContext& context) const override;

  // Read directly by users.
  char m_sessionName[80];      // at most 79 characters
  LibPatientInfo m_subject;    // the subject stored with the session
  LibFilePath m_dataFolder;    // this program's data folder (drive and directory only)

 private:
  // Empties the three members.
  void Clear();
  // Loads the subject and the data folder of m_sessionName.
  void LoadSessionData();
};

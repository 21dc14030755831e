#pragma once
// Small fixtures shared by the tests: a temporary folder, private hives,
// captured trace lines, a fixed time zone.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/OsVersion.h"
#include "Platform/Trace.h"

namespace testsupport {

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  // Writes a file below the folder (parents made) and returns its path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path m_path;
};

// Points both hives at files of a temporary folder for the object's lifetime,
// and restores the previous environment afterwards. On Windows both roots
// stand for fresh keys (machinePath and userPath name them below the real
// HKEY_CURRENT_USER) for the process, removed afterwards.
class PrivateHives {
 public:
  PrivateHives();
  ~PrivateHives();
  PrivateHives(const PrivateHives&) = delete;
  PrivateHives& operator=(const PrivateHives&) = delete;
  std::string machinePath() const;
  std::string userPath() const;
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::string m_oldMachine, m_oldUser;
  bool m_hadMachine = false, m_hadUser = false;
  std::string m_keyFolder;  // Windows: the key that holds both stand-ins
};

// Collects every trace line written while it lives.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  const std::string& text() const { return m_text; }
  bool Contains(const std::string& piece) const { return m_text.find(piece) != std::string::npos; }
  void Clear() { m_text.clear(); }

 private:
  std::string m_text;
  platform::TraceSink m_previous;
};

// Counts failed debug assertions while it lives (instead of the default report).
class AssertCapture {
 public:
  AssertCapture();
  ~AssertCapture();
  AssertCapture(const AssertCapture&) = delete;
  AssertCapture& operator=(const AssertCapture&) = delete;
  int count() const { return m_count; }

 private:
  int m_count = 0;
  platform::AssertHandler m_previous;
};

// Sets an environment variable (null: removes it) for the object's lifetime,
// restoring its previous state afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name, value.c_str()) {}
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// Sets TZ for the object's lifetime (tzset applied), restoring it afterwards.
class FixedTimeZone {
 public:
  explicit FixedTimeZone(const char* tz = "CET-1CEST,M3.5.0,M10.5.0/3");
  ~FixedTimeZone();
  FixedTimeZone(const FixedTimeZone&) = delete;
  FixedTimeZone& operator=(const FixedTimeZone&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

// Makes the system look like a member of the Windows 95 family (4.10) while
// it lives: computed data folders go inside the application folder.
class Windows95Family {
 public:
  Windows95Family();
  ~Windows95Family();
  Windows95Family(const Windows95Family&) = delete;
  Windows95Family& operator=(const Windows95Family&) = delete;

 private:
  platform::VersionSource m_previous;
};

std::string ReadFile(const std::filesystem::path& path);

// Whether the test runs under Wine, where a few answers differ from Windows's
// own (tests that meet such a difference accept both).
bool RunningUnderWine();

// Runs `body(index)` in `count` child processes released at the same moment
// and returns their exit codes (-1 for a child that did not exit normally).
// The store's hives are closed first: no connection crosses a fork.
std::vector<int> RunTogether(int count, const std::function<int(int)>& body);

}  // namespace testsupport

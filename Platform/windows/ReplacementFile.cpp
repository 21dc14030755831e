/*
 * Writes a file's new contents to a uniquely named temporary file in the target's folder, then
 * moves it over the target in one step. Open picks the temporary name and creates the file,
 * failing if that name already exists. Commit flushes the data, forces it to disk, closes the file
 * and replaces the target with it. Any failed Commit, a later Open, or the destructor runs
 * Discard, which closes and deletes the temporary and leaves the target as it was.
 */
#include "Platform/windows/Win32.h"

#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Platform/ReplacementFile.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  // The separator is kept, so "C:\dir\a.txt" gives "C:\dir\" and Open can cut the name at
  // folder.size(); a bare name gives "", so the temporary goes in the current directory.
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string LastErrorText() {
  wchar_t text[256] = {};
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ::GetLastError(), 0, text, static_cast<DWORD>(sizeof text / sizeof text[0]),
                                        nullptr);
  std::string narrowed = win32::Narrow(std::wstring_view(text, length));
  // System messages end in a period and CR/LF, which are trimmed so the text fits inside a longer
  // message.
  while (!narrowed.empty() && (narrowed.back() == '\n' || narrowed.back() == '\r' || narrowed.back() == '.')) {
    narrowed.pop_back();
  }
  return narrowed;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
  if (!m_temporary.empty()) ::DeleteFileW(win32::Widen(m_temporary).c_str());
  m_temporary.clear();
}

bool ReplacementFile::Open(const std::string& path, std::string* problem) {
  // Closes and deletes any temporary left by an earlier Open.
  Discard();
  m_target = path;
  const std::string folder = FolderOf(m_target);
  const std::string name = m_target.substr(folder.size());
  static std::atomic<unsigned> s_counter{0};
  for (int attempt = 0; attempt < 100 && m_stream == nullptr; ++attempt) {
    m_temporary = folder + "~" + name.substr(0, 180) + "." + std::to_string(::GetCurrentProcessId()) + "." +
                  std::to_string(s_counter.fetch_add(1)) + ".tmp";
    // "x": fails when the name exists, so two writers never share a file.
    m_stream = ::_wfopen(win32::Widen(m_temporary).c_str(), L"wbx");
    // Only a name collision moves on to the next counter value; any other error stops at once.
    if (m_stream == nullptr && errno != EEXIST) break;
  }
  if (m_stream == nullptr) {
    *problem = std::strerror(errno);
    m_temporary.clear();
    return false;
  }
  return true;
}

bool ReplacementFile::Commit(std::string* problem) {
  if (m_stream == nullptr) {
    *problem = "nothing to write";
    return false;
  }
  // _commit puts the data on disk before the rename makes it the target.
  bool ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream) && ::_commit(::_fileno(m_stream)) == 0;
  if (!ok) *problem = std::strerror(errno);
  const int closed = std::fclose(m_stream);
  m_stream = nullptr;
  // A close error is reported only when nothing failed before it, so the first error's text is
  // kept.
  if (ok && closed != 0) {
    *problem = std::strerror(errno);
    ok = false;
  }
  if (ok && !::MoveFileExW(win32::Widen(m_temporary).c_str(), win32::Widen(m_target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *problem = LastErrorText();
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  // The temporary now stands at the target path, so the destructor's Discard must find no name to
  // delete.
  m_temporary.clear();
  return true;
}

}  // namespace platform

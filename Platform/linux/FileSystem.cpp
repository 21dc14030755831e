/*
 * Provides directory search and path queries on Linux. FindFirstFile splits the pattern into a
 * folder, opened with opendir, and a last component, both kept in a heap FindState that serves as
 * the handle; it and FindNextFile read entries from that one stream, keep those the wildcard
 * matches and fill a FindData through fstatat, and FindClose releases the stream and the state.
 * Search failures set a per-thread code that GetLastError returns. The other functions answer
 * single questions about paths and known folders with direct system calls.
 */
#include "Platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Platform/Trace.h"

namespace platform {

// One open search: the folder stream and the last component to match.
struct FindState {
  DIR* folder = nullptr;
  std::string wildcard;
};

namespace {

// Each thread sees only the codes its own calls set; successful calls leave the last value in
// place.
thread_local std::uint32_t t_lastError = 0;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches '*' (any run, also empty) and '?' (any one byte) without regard to
// ASCII case; other bytes compare exactly. Iterative, with one back-track
// point for the last '*', so no pattern makes it take more than
// pattern x name steps.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  // Example: "a*c" against "abbc": after 'a' matches, '*' records starP=1, starN=1; 'c' fails
  // against 'b' twice, moving n to 2 and then 3, where 'c' matches and both ends are reached.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // A mismatch after a '*': the star swallows one more name byte and the pattern resumes just
      // behind it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchEntry(std::string_view wildcard, std::string_view name) {
  if (MatchWildcard(wildcard, name)) return true;
  // "name.*" also finds "name", so "*.*" finds everything.
  if (wildcard.size() >= 2 && wildcard.substr(wildcard.size() - 2) == ".*") {
    return MatchWildcard(wildcard.substr(0, wildcard.size() - 2), name);
  }
  return false;
}

// Splits a pattern into the folder to open (returned) and the last
// component. Both separators count, and a run of separators acts as one.
std::string SplitPattern(std::string_view pattern, std::string* wildcard) {
  // Example: "logs//sub\*.txt" gives wildcard "*.txt" and folder "logs/sub"; "*.txt" gives folder
  // "."; "/x" gives folder "/".
  std::size_t last = pattern.size();
  while (last > 0 && !IsSeparator(pattern[last - 1])) --last;
  wildcard->assign(pattern.substr(last));
  std::string folder;
  if (last == 0) {
    folder.push_back('.');
    return folder;
  }
  for (std::size_t i = 0; i < last; ++i) {
    const char c = IsSeparator(pattern[i]) ? '/' : pattern[i];
    if (c == '/' && !folder.empty() && folder.back() == '/') continue;
    folder.push_back(c);
  }
  // A trailing separator is dropped, except when the folder is the root itself.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Fills the record of one entry. False when the name does not fit.
bool FillRecord(DIR* folder, const char* name, FindData* data) {
  const std::size_t length = std::strlen(name);
  // fileName is a fixed array; a name that would leave no room for the zero is skipped rather than
  // cut.
  if (length >= sizeof data->fileName) {
    OLMIRA_TRACE("FindFile: skipped an entry whose name of %zu bytes does not fit\n", length);
    return false;
  }
  *data = FindData{};
  std::memcpy(data->fileName, name, length + 1);

  struct stat status {};
  const int folderFd = dirfd(folder);
  // Links are followed first, so a link to a folder reports as a folder; a dangling link falls
  // back to the link's own status.
  if (fstatat(folderFd, name, &status, 0) != 0 && fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since it was read: report it by name only.
    data->attributes = FILE_ATTRIBUTE_NORMAL;
    return true;
  }
  std::uint32_t attributes = 0;
  const bool isFolder = S_ISDIR(status.st_mode);
  const bool isDotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (isFolder) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Dot files count as hidden, except the entries "." and "..".
  if (name[0] == '.' && !isDotEntry) attributes |= FILE_ATTRIBUTE_HIDDEN;
  // Read-only reflects only the owner's write bit, not whether this process may write.
  if ((status.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL is set only when no other attribute applies, so the attribute set is never empty.
  data->attributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // Folders report size 0; the time is in whole seconds.
  data->size = isFolder ? 0 : static_cast<std::int64_t>(status.st_size);
  data->modified = static_cast<std::int64_t>(status.st_mtime);
  return true;
}

enum class ReadResult { kFound, kEnd, kError };

// Reads on to the next entry that matches and fits.
ReadResult ReadNextMatch(FindState* state, FindData* data) {
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(state->folder);
    if (entry == nullptr) return errno == 0 ? ReadResult::kEnd : ReadResult::kError;
    // Entries that do not match, or whose names do not fit, are passed over without ending the
    // search.
    if (!MatchEntry(state->wildcard, entry->d_name)) continue;
    if (FillRecord(state->folder, entry->d_name, data)) return ReadResult::kFound;
  }
}

}  // namespace

FindHandle FindFirstFile(const char* pattern, FindData* data) {
  OLMIRA_ASSERT(pattern != nullptr && data != nullptr);
  if (pattern == nullptr || data == nullptr) {
    t_lastError = ERROR_INVALID_PARAMETER_FS;
    return nullptr;
  }
  // The state itself is the handle; every failure path below frees it, and on success the caller
  // frees it with FindClose.
  auto state = new FindState;
  const std::string folder = SplitPattern(pattern, &state->wildcard);
  state->folder = opendir(folder.c_str());
  if (state->folder == nullptr) {
    delete state;
    t_lastError = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  // The first entry is read here, so a handle is returned only when at least one entry matches; no
  // match gives ERROR_FILE_NOT_FOUND_FS, a read error ERROR_PATH_NOT_FOUND.
  switch (ReadNextMatch(state, data)) {
    case ReadResult::kFound:
      return state;
    case ReadResult::kEnd:
      t_lastError = ERROR_FILE_NOT_FOUND_FS;
      break;
    case ReadResult::kError:
      t_lastError = ERROR_PATH_NOT_FOUND;
      break;
  }
  FindClose(state);
  return nullptr;
}

bool FindNextFile(FindHandle handle, FindData* data) {
  OLMIRA_ASSERT(handle != nullptr && data != nullptr);
  if (handle == nullptr || data == nullptr) {
    t_lastError = ERROR_INVALID_PARAMETER_FS;
    return false;
  }
  switch (ReadNextMatch(handle, data)) {
    case ReadResult::kFound:
      return true;
    case ReadResult::kEnd:
      t_lastError = ERROR_NO_MORE_FILES;
      return false;
    case ReadResult::kError:
      // A read error after the first entry reports ERROR_READ_FAULT, unlike the path error
      // FindFirstFile sets.
      t_lastError = ERROR_READ_FAULT;
      return false;
  }
  return false;
}

void FindClose(FindHandle handle) {
  // Accepts null, so the result of a failed FindFirstFile may be passed in.
  if (handle == nullptr) return;
  closedir(handle->folder);
  delete handle;
}

std::uint32_t GetLastError() { return t_lastError; }

bool GetFileModificationTime(const char* path, std::int64_t* modified) {
  OLMIRA_ASSERT(path != nullptr && modified != nullptr);
  if (path == nullptr || modified == nullptr) return false;
  struct stat status {};
  // stat follows symbolic links, so a link reports its target's time.
  if (stat(path, &status) != 0) return false;
  *modified = static_cast<std::int64_t>(status.st_mtime);
  return true;
}

bool PathExists(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  // access follows links, so a dangling symbolic link counts as missing.
  return path != nullptr && access(path, F_OK) == 0;
}

bool CanOpenForReading(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  if (path == nullptr) return false;
  // O_NONBLOCK: a named pipe without writer must not hang the caller.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool CreateDirectory(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  // Mode 0777 is reduced by the process umask; parents are not created, and an existing folder
  // gives false.
  return path != nullptr && mkdir(path, 0777) == 0;
}

std::string GetTempPath() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
  // Always ends in '/': TMPDIR=/var/tmp gives "/var/tmp/".
  if (path.back() != '/') path.push_back('/');
  return path;
}

std::string GetCurrentDirectory() {
  std::vector<char> buffer(256);
  // Starts at 256 bytes and doubles while getcwd reports ERANGE; any other error gives an empty
  // string.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  // A trailing '/' is dropped, except that the root stays "/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string GetModuleFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink writes no zero and cuts silently, so a result that fills the whole buffer may be
    // cut and is retried with twice the room.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    const auto size = static_cast<std::size_t>(length);
    if (size < buffer.size()) return std::string(buffer.data(), size);
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetSystemFolder() {
  const char* folder = std::getenv("OLMIRA_SYSTEM_DIR");
  // A non-empty OLMIRA_SYSTEM_DIR replaces the default folder as given, without adding or removing
  // a trailing '/'.
  return (folder != nullptr && *folder != '\0') ? std::string(folder) : std::string("/var/lib/olmira");
}

// Always appends '/', even when the system folder already ends in one.
std::string GetRecordsParentFolder() { return GetSystemFolder() + "/"; }

}  // namespace platform

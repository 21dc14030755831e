// Replacing an INI file atomically, in folders that other users of the suite
// may write too: which symbolic links are followed, the rights a new file
// gets, and the temporary files a killed writer left behind.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Platform/Ini.h"
#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform::ini {
namespace {

// The suite's files hold patient data: readable by the suite's group, never
// by others (the umask may take the group's write right too).
constexpr mode_t kNewFileMode = 0660;
// A temporary file this old belongs to a writer that was killed.
constexpr std::time_t kStaleSeconds = 60;
constexpr std::size_t kNameKept = 180;  // of the file's name in a temporary name

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "folder/" of a path ("./" for a bare name) and the name after it.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<before>'<path>'<after>": a sentence naming the file.
std::string Sentence(const char* before, const std::string& path, const std::string& after) {
  return before + ("'" + path + "'") + after;
}

// The file a write of `path` replaces: the path itself, or the target of a
// symbolic link (so that the link stays). In a folder that others may write,
// a link is followed only when its owner is the folder's owner or the
// target's owner: another user's link must not make this process replace a
// file of its own (or, as root, any file).
bool ReplacementTarget(const std::string& path, std::string* target, std::string* problem) {
  *target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return true;  // a dangling link: replaced by the file
  const std::string destination(resolved);
  std::free(resolved);
  std::string folder, name;
  SplitPath(path, &folder, &name);
  struct stat folderStatus {}, targetStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0 || ::stat(destination.c_str(), &targetStatus) != 0) {
    *problem = Sentence("The file ", path, std::string(" cannot be checked: ") + std::strerror(errno) + ".");
    return false;
  }
  const bool othersWrite = (folderStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite && link.st_uid != folderStatus.st_uid && link.st_uid != targetStatus.st_uid) {
    *problem = Sentence("The file ", path, " is a link of another user in a shared folder; it is not followed.");
    return false;
  }
  *target = destination;
  return true;
}

// Whether `entry` is a temporary name of `name`: ".<name>.<pid>.<n>.tmp".
bool IsTemporaryOf(const char* entry, const std::string& prefix) {
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  const char* rest = entry + prefix.size();
  for (int part = 0; part < 2; ++part) {
    if (*rest < '0' || *rest > '9') return false;
    while (*rest >= '0' && *rest <= '9') ++rest;
    if (*rest++ != '.') return false;
  }
  return std::strcmp(rest, "tmp") == 0;
}

std::string TemporaryPrefix(const std::string& name) { return "." + name.substr(0, kNameKept) + "."; }

// Removes temporary files of `name` that a killed writer left (older than a
// minute; a running write takes milliseconds). Those of other users in a
// sticky folder stay where they are.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = TemporaryPrefix(name);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, prefix)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        now - status.st_mtime < kStaleSeconds) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
      OLMIRA_TRACE("Removed the stale temporary file '%s%s'\n", folder.c_str(), entry->d_name);
    }
  }
  ::closedir(dir);
}

}  // namespace

bool ReplaceProblem(const std::string& path, std::string* problem) {
  std::string target;
  if (!ReplacementTarget(path, &target, problem)) return true;
  std::string folder, name;
  SplitPath(target, &folder, &name);
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    *problem = Sentence("The folder of ", target, " does not exist.");
    return true;
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *problem = Sentence("The folder of ", target, std::string(" may not be written by this user: ") + std::strerror(errno) + ".");
    return true;
  }
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) return false;  // made new
  if (!S_ISREG(existing.st_mode)) {
    *problem = Sentence("", target, " is not a regular file.");
    return true;
  }
  // In a sticky folder only the file's owner (or the folder's) may replace it.
  const uid_t self = ::geteuid();
  if ((folderStatus.st_mode & S_ISVTX) != 0 && self != 0 && existing.st_uid != self && folderStatus.st_uid != self) {
    *problem = Sentence("The file ", target,
                        " belongs to another user in a folder where only owners may replace files.");
    return true;
  }
  return false;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
  std::string target, problem;
  if (!ReplacementTarget(path, &target, &problem)) {
    OLMIRA_TRACE("%s\n", problem.c_str());
    return false;
  }
  std::string folder, name;
  SplitPath(target, &folder, &name);
  RemoveStaleTemporaries(folder, name);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    OLMIRA_TRACE("Cannot replace INI file '%s': not a regular file\n", target.c_str());
    return false;
  }

  // A hidden name next to the file, unique within the process and among
  // processes; long names are shortened to stay within the name limit.
  static std::atomic<unsigned> s_counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + TemporaryPrefix(name) + std::to_string(::getpid()) + "." +
                std::to_string(s_counter.fetch_add(1)) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    OLMIRA_TRACE("Cannot create a temporary file for INI file '%s': %s\n", target.c_str(), std::strerror(errno));
    return false;
  }

  bool ok = WriteAll(fd, content);
  if (ok && exists) {
    // Keep the owner where the process may set it (a privileged writer), and
    // the permission bits in any case.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      static_cast<void>(::fchown(fd, existing.st_uid, existing.st_gid));
    }
    ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    OLMIRA_TRACE("Cannot write INI file '%s': %s\n", target.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace platform::ini

namespace platform {

bool CheckProfileWritable(const char* filePath, std::string* problem) {
  std::string sentence;
  const bool blocked = filePath == nullptr || *filePath == '\0'
                           ? (sentence = "No INI file is named.", true)
                           : ini::ReplaceProblem(ini::ResolveProfilePath(filePath), &sentence);
  if (problem != nullptr) *problem = blocked ? sentence : std::string();
  return !blocked;
}

}  // namespace platform

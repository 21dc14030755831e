/*
 * Writes a file's new contents under a hidden temporary name beside it and then renames that over
 * the file, so the path holds either the old or the whole new contents. Open resolves a symbolic
 * link to its target and creates the temporary file; the caller writes through the stream; Commit
 * then flushes, copies the old file's owner and mode, syncs and renames. Discard, which the
 * destructor and every failing step run, closes the stream and removes the temporary file, leaving
 * the target untouched.
 */
#include "Platform/ReplacementFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/linux/ReplacementInternal.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string ReplacementTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: replaced by the file
  std::string target(resolved);
  std::free(resolved);
  return target;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool ReplacementFile::Open(const std::string& path, std::string* problem) {
  Discard();
  m_target = ReplacementTarget(path);
  const std::string folder = FolderOf(m_target);
  const std::string name = m_target.substr(folder.size());

  // A hidden name next to the file, unique within the process and among
  // processes; long names are shortened to stay within the name limit.
  static std::atomic<unsigned> s_counter{0};
  int fd = -1;
  // Only a name collision (EEXIST) moves on to the next counter value, up to 100 times; any other
  // error stops at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    m_temporary = folder + "." + name.substr(0, 180) + "." + std::to_string(::getpid()) + "." +
                  std::to_string(s_counter.fetch_add(1)) + ".tmp";
    fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *problem = std::strerror(errno);
    m_temporary.clear();
    return false;
  }
  m_stream = ::fdopen(fd, "wb");
  if (m_stream == nullptr) {
    *problem = std::strerror(errno);
    ::close(fd);
    // The stream is still null here, so Discard only unlinks the temporary file after the
    // descriptor is closed by hand.
    Discard();
    return false;
  }
  return true;
}

bool ReplacementFile::Commit(std::string* problem) {
  if (m_stream == nullptr) {
    *problem = "nothing to write";
    return false;
  }
  bool ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
  const int fd = ::fileno(m_stream);
  struct stat existing {};
  // When no file exists at the target yet, the new file keeps the mode that open gave it.
  if (ok && ::stat(m_target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      errno = EISDIR;
      ok = false;
    } else {
      if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        static_cast<void>(::fchown(fd, existing.st_uid, existing.st_gid));
      }
      ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
  }
  // Syncing before the rename keeps the renamed file from appearing with unwritten data after a
  // crash.
  ok = ok && ::fsync(fd) == 0;
  if (!ok) *problem = std::strerror(errno);
  const int closed = std::fclose(m_stream);
  m_stream = nullptr;
  if (ok && closed != 0) {
    *problem = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    *problem = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  // Cleared first so that the destructor's Discard does not unlink the name, which now belongs to
  // the target.
  m_temporary.clear();
  SyncFolder(FolderOf(m_target));
  return true;
}

}  // namespace platform

// The INI files on disk: where a profile path leads, reading a file whole with
// its status, and replacing a file atomically.

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem.h"
#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"
#include "Platform/linux/ReplacementInternal.h"

namespace platform::ini {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t ToNs(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modifiedNs = ToNs(status.st_mtim);
  identity.changedNs = ToNs(status.st_ctim);
  return identity;
}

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

}  // namespace

std::string ResolveProfilePath(const char* filePath) {
  const std::string name(filePath == nullptr ? "" : filePath);
  if (name.find('/') != std::string::npos) return name;
  std::string folder = platform::GetSystemFolder();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder + name;
}

ReadStatus ReadWholeFile(const std::string& path, std::string* content, FileIdentity* identity) {
  content->clear();
  // Non-blocking, so that a FIFO in the file's place cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return ReadStatus::Failed;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return ReadStatus::Missing;
  }
  *identity = IdentityOf(status);
  content->resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == content->size()) content->resize(content->size() + 4096);  // grown meanwhile
    const ssize_t got = ::read(fd, content->data() + filled, content->size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      content->clear();
      return ReadStatus::Failed;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content->resize(filled);
  return ReadStatus::Ok;
}

bool StatFile(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  *identity = IdentityOf(status);
  return true;
}

std::int64_t CoarseNowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return ToNs(now);
}

// A file's change time (which every write, rename and permission change sets,
// and no program can set back) comes from the coarse real-time clock. When
// that time lies before the moment the reading began, any later change gets
// a later change time, so an unchanged identity proves unchanged content.
// A change time in the same clock tick as the read proves nothing: a second
// write in that tick could keep size and times. Whole-second times (file
// systems without finer stamps) need two seconds' distance.
bool IdentitySettled(const FileIdentity& identity, std::int64_t readStartNs) {
  const bool wholeSeconds = identity.changedNs % kNsPerSecond == 0;
  const std::int64_t margin = wholeSeconds ? 2 * kNsPerSecond : 0;
  return identity.changedNs + margin < readStartNs;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
  const std::string target = platform::ReplacementTarget(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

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
    temporary = (slash == std::string::npos ? std::string() : folder) + "." + name.substr(0, 180) + "." +
                std::to_string(::getpid()) + "." + std::to_string(s_counter.fetch_add(1)) + ".tmp";
    // 0666 less the umask for a new file, as any file the program creates.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    OLMIRA_TRACE("Cannot create a temporary file for INI file '%s'\n", target.c_str());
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
    OLMIRA_TRACE("Cannot write INI file '%s'\n", target.c_str());
    ::unlink(temporary.c_str());
    return false;
  }
  platform::SyncFolder(folder);
  return true;
}

}  // namespace platform::ini

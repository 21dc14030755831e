// The INI files on disk: where a profile path leads, and reading a file whole
// with its status (IniReplace.cpp replaces them).

#include <algorithm>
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
  const auto refuseAsTooLarge = [&] {
    ::close(fd);
    content->clear();
    content->shrink_to_fit();
    OLMIRA_TRACE("INI file '%s' is larger than the %zu MiB limit for INI files: not read\n", path.c_str(),
                 kMaxIniFileSize >> 20);
    return ReadStatus::Failed;
  };
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxIniFileSize) return refuseAsTooLarge();
  *identity = IdentityOf(status);
  // The size only sizes the first read; what the reads give is what counts,
  // and it may not pass the limit either (a file that grows meanwhile).
  content->resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content->size()) {
      if (filled > kMaxIniFileSize) return refuseAsTooLarge();
      content->resize(std::min(content->size() + 65536, kMaxIniFileSize + 1));
    }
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
  if (filled > kMaxIniFileSize) return refuseAsTooLarge();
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

}  // namespace platform::ini

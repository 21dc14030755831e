#include "Platform/FileLock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform {

FileLock::FileLock(const char* filePath) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (filePath == nullptr || *filePath == '\0') return;
  const std::string lockPath = ini::ResolveProfilePath(filePath) + ".lock";
  // Never through a symbolic link: in a folder other users may write, a
  // planted link would make this process create or open a file of its
  // choosing. Non-blocking, so that a FIFO planted there cannot hang it.
  // flock() needs no write right: a lock file made by another user with
  // fewer rights is opened for reading.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0660);
  if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
  if (fd < 0) {
    OLMIRA_TRACE("Cannot open lock file '%s': %s\n", lockPath.c_str(), std::strerror(errno));
    return;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    OLMIRA_TRACE("Lock file '%s' is not a regular file; not used\n", lockPath.c_str());
    ::close(fd);
    return;
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    OLMIRA_TRACE("Cannot lock '%s'\n", lockPath.c_str());
    ::close(fd);
    return;
  }
  m_fd = fd;
}

FileLock::~FileLock() {
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
}

}  // namespace platform

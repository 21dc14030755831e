#include "Platform/FileLock.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform {

FileLock::FileLock(const char* filePath) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (filePath == nullptr || *filePath == '\0') return;
  const std::string lockPath = ini::ResolveProfilePath(filePath) + ".lock";
  // flock() needs no write right: a lock file made by another user with
  // fewer rights is opened for reading.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    OLMIRA_TRACE("Cannot open lock file '%s'\n", lockPath.c_str());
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

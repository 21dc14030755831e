// Version resources of files: the file side of the reader (Platform/VersionInfo.h).
//
// A file is opened without following it into anything but a regular file (a
// folder or a pipe named like a program gives "no version" at once) and read
// with pread through a small window, so that the few structures near each
// other (headers and section table; resource directory and data) cost one
// system call each, whatever the file's size.

#include "Platform/VersionInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/linux/VersionInfoInternal.h"

namespace platform {
namespace {

using versioninfo::ByteSource;

// Reads of one open regular file through a window of kWindowSize bytes.
class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kWindowSize = 4096;

  FileSource() = default;
  ~FileSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }

  bool Open(const char* path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) return false;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    m_size = static_cast<std::uint64_t>(status.st_size);
    return true;
  }

  bool Read(std::uint64_t offset, std::size_t length, std::uint8_t* out) override {
    if (offset > m_size || length > m_size - offset) return false;
    if (offset >= m_windowOffset && offset + length <= m_windowOffset + m_windowLength) {
      std::memcpy(out, m_window + (offset - m_windowOffset), length);
      return true;
    }
    if (length > kWindowSize) return ReadFully(offset, length, out);
    const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, m_size - offset));
    m_windowLength = 0;
    if (!ReadFully(offset, fill, m_window)) return false;
    m_windowOffset = offset;
    m_windowLength = fill;
    std::memcpy(out, m_window, length);
    return true;
  }

 private:
  bool ReadFully(std::uint64_t offset, std::size_t length, std::uint8_t* out) const {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(m_fd, out + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file became shorter
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  int m_fd = -1;
  std::uint64_t m_size = 0;
  std::uint8_t m_window[kWindowSize] = {};
  std::uint64_t m_windowOffset = 0;
  std::size_t m_windowLength = 0;
};

// Reads the file's version resource and converts it into a block.
bool ReadBlock(const char* path, std::vector<std::uint8_t>* block) {
  if (path == nullptr) return false;
  FileSource source;
  if (!source.Open(path)) return false;
  std::vector<std::uint8_t> resource;
  return versioninfo::ReadVersionResource(source, &resource) && versioninfo::BuildVersionBlock(resource, block);
}

}  // namespace

std::uint32_t GetFileVersionInfoSize(const char* path, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  std::vector<std::uint8_t> block;
  if (!ReadBlock(path, &block)) return 0;
  return static_cast<std::uint32_t>(block.size());
}

bool GetFileVersionInfo(const char* path, std::uint32_t /*handle*/, std::uint32_t size, void* block) {
  if (block == nullptr) return false;
  std::vector<std::uint8_t> made;
  if (!ReadBlock(path, &made) || made.size() > size) return false;
  std::memcpy(block, made.data(), made.size());
  return true;
}

}  // namespace platform

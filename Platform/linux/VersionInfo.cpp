// Version resources of files: the file side of the reader (Platform/VersionInfo.h).
//
// A file is opened without following it into anything but a regular file (a
// folder or a pipe named like a program gives "no version" at once) and read
// with pread through a small window, so that the few structures near each
// other (headers and section table; resource directory and data) cost one
// system call each, whatever the file's size.
//
// Callers ask for the size of a file's block and then for the block itself,
// so the size query keeps the block it made (one per thread). The block query
// takes it when it names the same path and the file is unchanged (same
// device, inode, size, modification and change times); otherwise it reads
// the file again.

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
// What tells one state of a file from another.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileIdentity Of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kWindowSize = 1024;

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
    m_identity = FileIdentity::Of(status);
    return true;
  }

  const FileIdentity& identity() const { return m_identity; }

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
  FileIdentity m_identity;
  std::uint8_t m_window[kWindowSize] = {};
  std::uint64_t m_windowOffset = 0;
  std::size_t m_windowLength = 0;
};

// The block made by the last size query of this thread.
struct LastBlock {
  bool valid = false;
  std::string path;
  FileIdentity identity;
  std::vector<std::uint8_t> block;
};
thread_local LastBlock t_last;

// Reads the file's version resource and converts it into a block.
bool ReadBlock(const char* path, std::vector<std::uint8_t>* block, FileIdentity* identity) {
  if (path == nullptr) return false;
  FileSource source;
  if (!source.Open(path)) return false;
  *identity = source.identity();
  thread_local std::vector<std::uint8_t> resource;  // reused from file to file
  return versioninfo::ReadVersionResource(source, &resource) && versioninfo::BuildVersionBlock(resource, block);
}

// Whether the file at `path` is still the one `identity` describes.
bool Unchanged(const char* path, const FileIdentity& identity) {
  struct stat status {};
  return ::stat(path, &status) == 0 && FileIdentity::Of(status) == identity;
}

}  // namespace

std::uint32_t GetFileVersionInfoSize(const char* path, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  LastBlock& last = t_last;
  last.valid = ReadBlock(path, &last.block, &last.identity);
  if (!last.valid) return 0;
  last.path = path;
  return static_cast<std::uint32_t>(last.block.size());
}

std::vector<std::uint8_t> ReadFileVersionInfo(const char* path) {
  std::vector<std::uint8_t> block;
  FileIdentity identity;
  if (!ReadBlock(path, &block, &identity)) block.clear();
  return block;
}

bool GetFileVersionInfo(const char* path, std::uint32_t /*handle*/, std::uint32_t size, void* block) {
  if (path == nullptr || block == nullptr) return false;
  LastBlock& last = t_last;
  std::vector<std::uint8_t> made;
  const std::vector<std::uint8_t>* answer = &made;
  FileIdentity identity;
  if (last.valid && last.path == path && Unchanged(path, last.identity)) {
    answer = &last.block;
  } else if (!ReadBlock(path, &made, &identity)) {
    return false;
  }
  if (answer->size() > size) return false;
  std::memcpy(block, answer->data(), answer->size());
  return true;
}

}  // namespace platform

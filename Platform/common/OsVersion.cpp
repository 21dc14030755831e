// The version query both systems share: a replaceable source (tests give
// fixed versions), else the system's own answer.
#include "Platform/OsVersion.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/common/SystemHooks.h"

namespace platform {
namespace {

std::mutex g_sourceLock;
VersionSource g_source;

}  // namespace

namespace system {

void CopyCutUtf8(std::string_view text, char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t length = std::min(text.size(), capacity - 1);
  // A continuation byte right behind the cut means a character was split.
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace system

bool GetVersionEx(OsVersionInfo* info, bool extended) {
  VersionSource source;
  {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    source = g_source;
  }
  *info = OsVersionInfo{};
  const bool ok = source ? source(info, extended) : system::ReadSystemVersion(info);
  if (!ok) *info = OsVersionInfo{};
  return ok;
}

VersionSource SetVersionSource(VersionSource source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  VersionSource previous = std::move(g_source);
  g_source = std::move(source);
  return previous;
}

}  // namespace platform

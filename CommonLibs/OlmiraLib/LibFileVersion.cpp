#include "LibFileVersion.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/Trace.h"
#include "Platform/VersionInfo.h"

namespace {

// Capacities of the work buffers: a file path (259 characters and the zero)
// and a query path (255 characters and the zero).
constexpr std::size_t kPathBufferSize = 260;
constexpr std::size_t kQueryBufferSize = 256;

// The longest prefix of `text` (`length` bytes) of at most `limit` bytes that
// does not end inside a UTF-8 character. Bytes that are no valid UTF-8 are
// cut like single characters.
std::size_t CutAtCharacter(const char* text, std::size_t length, std::size_t limit) {
  if (length <= limit) return length;
  // If the byte after the limit continues a character (10xxxxxx), back up to
  // that character's first byte: at most three steps, a character has four.
  for (std::size_t back = 0; back <= 3 && back < limit; ++back) {
    const auto byte = static_cast<unsigned char>(text[limit - back]);
    if ((byte & 0xC0) != 0x80) return back == 0 ? limit : (byte >= 0xC0 ? limit - back : limit);
  }
  return limit;
}

}  // namespace

LibFileVersion::LibFileVersion() {
  char path[kPathBufferSize] = {};
  const std::string own = platform::GetModuleFileName();
  if (own.size() < sizeof path) {
    std::memcpy(path, own.data(), own.size());
    Load(path);
  }
}

LibFileVersion::LibFileVersion(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  if (path != nullptr) Load(path);
}

LibFileVersion::~LibFileVersion() = default;

void LibFileVersion::Release() {
  m_versionData.reset();
  m_valueText.reset();
  m_translation = 0;
  m_isValid = 0;
}

bool LibFileVersion::Load(const char* path) {
  Release();
  if (path == nullptr) return false;
  char file[kPathBufferSize] = {};
  const std::size_t length = strnlen(path, sizeof file);
  if (length >= sizeof file) return false;
  std::memcpy(file, path, length);

  // One reading of the file (a listing reads a thousand of them): the block
  // that the size query and the block query of the platform would give.
  const std::vector<std::uint8_t> block = platform::ReadFileVersionInfo(file);
  if (block.empty()) return false;
  m_versionData.reset(new (std::nothrow) std::uint8_t[block.size()]);
  if (!m_versionData) return false;
  std::memcpy(m_versionData.get(), block.data(), block.size());

  const void* table = nullptr;
  std::uint32_t tableLength = 0;
  if (!platform::VerQueryValue(m_versionData.get(), "\\VarFileInfo\\Translation", &table, &tableLength) ||
      tableLength < sizeof(std::uint32_t)) {
    return false;  // no translation, or a table without an entry
  }
  // Stored as language (low half), code page (high half); kept the other way
  // round, so that eight hexadecimal digits read language then code page.
  std::uint32_t first = 0;
  std::memcpy(&first, table, sizeof first);
  m_translation = (first << 16) | (first >> 16);

  m_valueText.reset(new (std::nothrow) char[kValueTextSize]);
  if (m_valueText) m_isValid = 1;
  return IsValid();
}

const char* LibFileVersion::GetStringValue(const char* name) {
  OLMIRA_ASSERT(IsValid());
  OLMIRA_ASSERT(name != nullptr);
  if (!m_valueText) return "";
  std::memset(m_valueText.get(), 0, kValueTextSize);
  if (name == nullptr || !m_versionData) return m_valueText.get();

  char query[kQueryBufferSize];
  const int written = std::snprintf(query, sizeof query, "\\StringFileInfo\\%08lx\\%s",
                                    static_cast<unsigned long>(m_translation), name);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof query) return m_valueText.get();

  const void* value = nullptr;
  std::uint32_t length = 0;
  if (platform::VerQueryValue(m_versionData.get(), query, &value, &length) && length > 0) {
    const auto* text = static_cast<const char*>(value);
    // The length counts the zero; the text may also stop before it.
    const std::size_t size = strnlen(text, length);
    std::memcpy(m_valueText.get(), text, CutAtCharacter(text, size, kValueTextSize - 1));
  }
  return m_valueText.get();
}

std::string LibFileVersion::GetProductVersion(int parts) {
  std::string version;
  if (IsValid()) version = GetStringValue("ProductVersion");
  for (char& c : version) {
    if (c == ',') c = '.';
  }
  if (parts >= 4) return version;
  if (parts <= 0) return std::string();
  std::size_t point = std::string::npos;
  std::size_t from = 0;
  for (int found = 0; found < parts; ++found) {
    point = version.find('.', from);
    if (point == std::string::npos) return version;  // fewer points than parts: all of it
    from = point + 1;
  }
  return version.substr(0, point);
}

// Reading INI files: one key's value, a section's key names, or the section
// names, with the buffer rules of the platform's profile functions.
//
// Callers read a file key by key (the key list, then each key), so the last
// parsed file is kept: a call first compares the file's status with the one
// the parse was made from, and parses again only when it differs (another
// process wrote the file) or cannot yet be trusted (see IdentitySettled).

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "Platform/Ini.h"
#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform {
namespace ini {
namespace {

// Copies a list of names, each followed by a zero, closed by one more zero.
// When it does not fit, the list is cut to capacity - 2 bytes and closed by
// two zeros (so that a walk over the names ends inside the buffer).
std::uint32_t CopyNameList(const std::vector<std::string_view>& names, char* buffer, std::uint32_t capacity) {
  std::size_t count = 0;
  for (const std::string_view name : names) count += name.size() + 1;
  if (capacity < 2) {
    buffer[0] = '\0';
    return 0;
  }
  const bool fits = count + 2 <= capacity;
  const std::size_t limit = fits ? count : capacity - 2u;
  std::size_t filled = 0;
  for (const std::string_view name : names) {
    if (filled >= limit) break;
    const std::size_t part = std::min(name.size(), limit - filled);
    std::memcpy(buffer + filled, name.data(), part);
    filled += part;
    if (filled < limit) buffer[filled++] = '\0';
  }
  buffer[filled] = '\0';
  buffer[filled + 1] = '\0';
  return static_cast<std::uint32_t>(filled);
}

struct CachedFile {
  std::string path;
  FileIdentity identity;
  bool settled = false;
  std::shared_ptr<const IniDocument> document;
};

std::mutex g_cacheLock;
CachedFile g_cache;

// The parsed content of the file, or nullptr when it is missing or unreadable.
std::shared_ptr<const IniDocument> LoadDocument(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  if (g_cache.document && g_cache.path == path && g_cache.settled) {
    FileIdentity now;
    if (StatFile(path, &now) && now == g_cache.identity) return g_cache.document;
  }

  const std::int64_t readStart = CoarseNowNs();
  std::string content;
  FileIdentity identity;
  if (ReadWholeFile(path, &content, &identity) != ReadStatus::Ok) {
    g_cache = CachedFile();
    return nullptr;
  }
  const bool sameContent = g_cache.document && g_cache.path == path && g_cache.document->text() == content;
  if (!sameContent) {
    g_cache.path = path;
    g_cache.document = std::make_shared<const IniDocument>(std::move(content));
  }
  g_cache.identity = identity;
  g_cache.settled = IdentitySettled(identity, readStart);
  return g_cache.document;
}

}  // namespace

std::uint32_t ReadFromDocument(const IniDocument* document, const char* section, const char* key,
                               const char* defaultText, char* buffer, std::uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;

  if (section == nullptr) {
    std::vector<std::string_view> names;
    if (document != nullptr) {
      for (const IniSection& each : document->sections()) {
        // The nameless part and "[]" have no name to list; repeated names are listed once.
        if (!each.name.empty() && document->FindSection(each.name) == &each) names.push_back(each.name);
      }
    }
    return CopyNameList(names, buffer, capacity);
  }

  const IniSection* found = document == nullptr ? nullptr : document->FindSection(section);
  if (key == nullptr) {
    std::vector<std::string_view> names;
    if (found != nullptr) {
      names.reserve(found->keyLines.size());
      for (const std::size_t line : found->keyLines) names.push_back(document->Name(document->lines()[line]));
    }
    return CopyNameList(names, buffer, capacity);
  }

  std::string_view value = defaultText == nullptr ? std::string_view("") : std::string_view(defaultText);
  if (found != nullptr) {
    if (const IniLine* line = document->FindKey(*found, key)) value = document->Value(*line);
  }
  const std::size_t length = std::min<std::size_t>(value.size(), capacity - 1u);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<std::uint32_t>(length);
}

void ForgetCachedFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  if (g_cache.path == path) g_cache = CachedFile();
}

}  // namespace ini

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                      char* buffer, std::uint32_t capacity, const char* filePath) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (buffer == nullptr || capacity == 0) return 0;
  const std::shared_ptr<const ini::IniDocument> document = ini::LoadDocument(ini::ResolveProfilePath(filePath));
  return ini::ReadFromDocument(document.get(), section, key, defaultText, buffer, capacity);
}

}  // namespace platform

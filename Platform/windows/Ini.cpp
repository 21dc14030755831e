// INI files on Win32: GetPrivateProfileStringW and WritePrivateProfileStringW,
// with texts converted between UTF-8 and UTF-16. Sizes the caller sees are
// counted in UTF-8 bytes. Names and texts that would break the file's
// structure are refused here, before Win32 sees them, as on Linux.
#include "Platform/windows/Win32.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/FileLock.h"
#include "Platform/FileSystem.h"
#include "Platform/Ini.h"
#include "Platform/Trace.h"
#include "Platform/common/IniNames.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;
using ini::HasLineBreak;
using ini::KeyNameAllowed;
using ini::SectionNameAllowed;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// In double quotes when reading would otherwise change the text: reading
// trims blanks at either end and removes one pair of enclosing quotes.
std::string EncodeValue(std::string_view text) {
  const bool quote = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) ||
                                       (text.size() >= 2 && text.front() == text.back() &&
                                        (text.front() == '"' || text.front() == '\'')));
  return quote ? "\"" + std::string(text) + "\"" : std::string(text);
}

// The whole answer of GetPrivateProfileStringW, however long: a value, or a
// list of names each followed by a zero.
std::wstring ReadWhole(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText,
                       const wchar_t* path) {
  const DWORD listReserve = (section == nullptr || key == nullptr) ? 2 : 1;
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    const DWORD length = ::GetPrivateProfileStringW(section, key, defaultText, buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), path);
    if (length + listReserve < buffer.size() || buffer.size() >= (1u << 26)) {
      return std::wstring(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 4);
  }
}



char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// A list of names, each followed by a zero, with every name once (its first
// spelling) and no empty name: Win32 lists every occurrence.
std::string UniqueNames(const std::string& list) {
  std::vector<std::string_view> kept;
  std::string unique;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    const std::string_view name(list.data() + start, end - start);
    bool seen = name.empty();
    for (std::string_view earlier : kept) seen = seen || SameName(earlier, name);
    if (!seen) {
      kept.push_back(name);
      unique.append(name).push_back('\0');
    }
    start = end + 1;
  }
  return unique;
}

// Where Win32 finds the file: a name without a folder in the Windows folder.
std::string ResolveProfilePath(const char* filePath) {
  const std::string path(filePath);
  if (path.find_first_of("\\/") != std::string::npos) return path;
  return GetSystemFolder() + "\\" + path;
}

}  // namespace

namespace {

// Whether the list of `section`'s keys (section == nullptr: of the file's
// sections) holds `name`.
bool ListHolds(const char* section, const std::string& name, const char* filePath) {
  const std::wstring wideSection = Widen(section);
  const std::string list = Narrow(ReadWhole(section == nullptr ? nullptr : wideSection.c_str(), nullptr, L"",
                                            Widen(filePath).c_str()));
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    if (SameName(std::string_view(list).substr(start, end - start), name)) return true;
    start = end + 1;
  }
  return false;
}

std::string ReadValue(const char* section, const char* key, const char* filePath) {
  return Narrow(ReadWhole(Widen(section).c_str(), Widen(key).c_str(), L"", Widen(filePath).c_str()));
}

}  // namespace

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                      std::uint32_t capacity, const char* filePath) {
  if (buffer == nullptr || capacity == 0) return 0;
  if (filePath == nullptr || *filePath == '\0') {
    buffer[0] = '\0';
    return 0;
  }
  const bool isList = section == nullptr || key == nullptr;
  std::string text;
  if (!isList && TrimBlanks(key).empty()) {
    text = defaultText == nullptr ? "" : defaultText;  // a line without a name is no key
  } else {
    const std::wstring path = Widen(filePath);
    const std::wstring wideSection = Widen(section);
    const std::wstring wideKey = Widen(key);
    // A list has no default: Win32 would copy the default for a missing section.
    const std::wstring wideDefault = isList ? std::wstring() : Widen(defaultText);
    const std::wstring whole = ReadWhole(section == nullptr ? nullptr : wideSection.c_str(),
                                         key == nullptr ? nullptr : wideKey.c_str(), wideDefault.c_str(),
                                         path.c_str());
    text = isList ? UniqueNames(Narrow(whole)) : Narrow(whole);
  }

  if (!isList) {
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<std::uint32_t>(length);
  }
  // A list: names each followed by a zero (the text holds those zeros), then one more zero.
  if (capacity == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (text.size() + 2 <= capacity) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    buffer[text.size() + 1] = '\0';
    return static_cast<std::uint32_t>(text.size());
  }
  std::memcpy(buffer, text.data(), capacity - 2);
  buffer[capacity - 2] = '\0';
  buffer[capacity - 1] = '\0';
  return capacity - 2;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* text, const char* filePath) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (filePath == nullptr || *filePath == '\0' || section == nullptr) return false;
  const std::string_view sectionName = TrimBlanks(section);
  bool allowed = SectionNameAllowed(sectionName);
  if (allowed && key != nullptr) allowed = KeyNameAllowed(TrimBlanks(key));
  if (allowed && key != nullptr && text != nullptr) allowed = !HasLineBreak(text);
  if (!allowed) {
    OLMIRA_TRACE("Refused INI entry for '%s': a name or value would break the file\n", filePath);
    return false;
  }
  // Removing from a missing file changes nothing; Win32 would create it.
  if ((key == nullptr || text == nullptr) && !PathExists(ResolveProfilePath(filePath).c_str())) return true;
  const std::string sectionText(sectionName);
  const std::wstring path = Widen(filePath);
  const std::wstring wideSection = Widen(sectionName);
  const std::wstring wideKey = Widen(key);
  const std::wstring wideText = Widen(EncodeValue(text == nullptr ? std::string_view() : std::string_view(text)));
  // Win32 rewrites the file even when nothing changes, and removes only the
  // first of equal keys or sections: the store's rules are kept here.
  const auto present = [&] {
    return key == nullptr ? ListHolds(nullptr, sectionText, filePath)
                          : ListHolds(sectionText.c_str(), std::string(TrimBlanks(key)), filePath);
  };
  if (text == nullptr || key == nullptr) {
    for (int round = 0; round < 10000 && present(); ++round) {
      if (!::WritePrivateProfileStringW(wideSection.c_str(), key == nullptr ? nullptr : wideKey.c_str(), nullptr,
                                        path.c_str())) {
        OLMIRA_TRACE("Cannot write INI file '%s'\n", filePath);
        return false;
      }
    }
    return true;
  }
  if (present() && ReadValue(sectionText.c_str(), key, filePath) == text) return true;
  const BOOL written = ::WritePrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideText.c_str(), path.c_str());
  if (!written) OLMIRA_TRACE("Cannot write INI file '%s'\n", filePath);
  return written != 0;
}

// Win32 has no call that writes several keys in one replacement: each entry
// is one write, so a reader may see some entries before the others (the
// many-key write is atomic on Linux only). The file still ends as the
// single writes would leave it.
bool WritePrivateProfileStrings(const char* section, std::span<const ProfileEntry> entries, const char* filePath) {
  bool written = true;
  for (const ProfileEntry& entry : entries) {
    if (entry.key == nullptr || entry.text == nullptr) {
      OLMIRA_TRACE("Refused INI entry for '%s': no key or no text\n", filePath == nullptr ? "" : filePath);
      continue;
    }
    if (!WritePrivateProfileString(section, entry.key, entry.text, filePath)) {
      if (filePath == nullptr || section == nullptr) return false;
      // A refused entry is left out, as on Linux; a file that cannot be
      // written ends the batch.
      if (!KeyNameAllowed(TrimBlanks(entry.key)) || HasLineBreak(entry.text)) continue;
      written = false;
      break;
    }
  }
  return written;
}

// Whether the file could be written now: an existing file that is not a
// directory and not read-only, or a missing one in an existing folder. The
// access control lists are left to the write itself.
bool CheckProfileWritable(const char* filePath, std::string* problem) {
  std::string reason;
  if (filePath == nullptr || *filePath == '\0') {
    reason = "no file named";
  } else {
    const std::string path = ResolveProfilePath(filePath);
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) reason = path + " is a folder";
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) reason = path + " is read-only";
    } else {
      const std::size_t separator = path.find_last_of("\\/");
      const std::string folder = separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
      const DWORD folderAttributes = ::GetFileAttributesW(Widen(folder).c_str());
      if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = "the folder of " + path + " does not exist";
      }
    }
  }
  if (problem != nullptr) *problem = reason.empty() ? std::string() : "Cannot write " + reason + ".";
  return reason.empty();
}

// The lock of a file: a byte of "<file>.lock", locked with LockFileEx.
FileLock::FileLock(const char* filePath) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (filePath == nullptr || *filePath == '\0') return;
  const std::string lockPath = ResolveProfilePath(filePath) + ".lock";
  const HANDLE file = ::CreateFileW(Widen(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    OLMIRA_TRACE("Cannot open lock file '%s'\n", lockPath.c_str());
    return;
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    OLMIRA_TRACE("Cannot lock '%s'\n", lockPath.c_str());
    ::CloseHandle(file);
    return;
  }
  // Kernel handles carry 32 significant bits on 64-bit Windows, so the
  // handle fits the descriptor field.
  m_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
}

FileLock::~FileLock() {
  if (m_fd < 0) return;
  const auto file = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(m_fd));
  OVERLAPPED whole{};
  ::UnlockFileEx(file, 0, 1, 0, &whole);
  ::CloseHandle(file);
}

}  // namespace platform

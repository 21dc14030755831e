// Version resources on Win32: GetFileVersionInfoW and VerQueryValueW.
//
// The block handed to the caller is Win32's block behind a small header, and
// after it an area for the UTF-8 forms of the texts asked for, as Win32's own
// narrow VerQueryValueA keeps its converted texts inside the block. A text at
// byte offset o of Win32's block (n UTF-16 units, at most 3n UTF-8 bytes)
// gets the UTF-8 area's bytes from 3o/2 on, so no two texts overlap.
#include "Platform/windows/Win32.h"

#include <cstring>
#include <string>

#include <vector>

#include "Platform/VersionInfo.h"

namespace platform {
namespace {

constexpr std::uint32_t kMagic = 0x4F4C5649;  // "OLVI"

struct BlockHeader {
  std::uint32_t magic;
  std::uint32_t win32Size;
};

std::uint32_t BlockSizeFor(DWORD win32Size) {
  return static_cast<std::uint32_t>(sizeof(BlockHeader) + win32Size + (win32Size / 2) * 3 + 8);
}

// The query in Win32's form: rooted, doubled and trailing separators dropped.
std::wstring NormalizedQuery(const char* subBlock) {
  std::wstring query;
  if (*subBlock != '\0' && *subBlock != '\\') query.push_back(L'\\');
  for (wchar_t c : win32::Widen(subBlock)) {
    if (c == L'\\' && !query.empty() && query.back() == L'\\') continue;
    query.push_back(c);
  }
  while (query.size() > 1 && query.back() == L'\\') query.pop_back();
  return query;
}

bool IsTranslationQuery(const std::wstring& query) {
  return _wcsicmp(query.c_str(), L"\\VarFileInfo\\Translation") == 0;
}

}  // namespace

std::uint32_t GetFileVersionInfoSize(const char* path, std::uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  if (path == nullptr) return 0;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(win32::Widen(path).c_str(), &ignored);
  return size == 0 ? 0 : BlockSizeFor(size);
}

bool GetFileVersionInfo(const char* path, std::uint32_t, std::uint32_t size, void* block) {
  if (path == nullptr || block == nullptr || size < sizeof(BlockHeader)) return false;
  const std::wstring widePath = win32::Widen(path);
  DWORD ignored = 0;
  const DWORD win32Size = ::GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  if (win32Size == 0 || BlockSizeFor(win32Size) > size) return false;
  auto* header = static_cast<BlockHeader*>(block);
  auto* win32Block = static_cast<unsigned char*>(block) + sizeof(BlockHeader);
  if (!::GetFileVersionInfoW(widePath.c_str(), 0, win32Size, win32Block)) return false;
  header->magic = kMagic;
  header->win32Size = win32Size;
  return true;
}

// Win32 reads the file twice (size, then block); the result is the same.
std::vector<std::uint8_t> ReadFileVersionInfo(const char* path) {
  const std::uint32_t size = GetFileVersionInfoSize(path, nullptr);
  if (size == 0) return {};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfo(path, 0, size, block.data())) return {};
  return block;
}

bool VerQueryValue(const void* block, const char* subBlock, const void** value, std::uint32_t* length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) return false;
  const auto* header = static_cast<const BlockHeader*>(block);
  if (header->magic != kMagic) return false;
  const std::wstring query = NormalizedQuery(subBlock);
  // "\" is the fixed file information, which the suite does not keep.
  if (query.empty() || query == L"\\") return false;
  auto* win32Block = const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) + sizeof(BlockHeader);
  void* found = nullptr;
  UINT units = 0;
  if (!::VerQueryValueW(win32Block, query.c_str(), &found, &units) || found == nullptr) return false;
  if (IsTranslationQuery(query)) {
    *value = found;
    *length = units;
    return true;
  }
  if (_wcsnicmp(query.c_str(), L"\\StringFileInfo\\", 16) != 0 || query.find(L'\\', 16) == std::wstring::npos) {
    return false;  // a table or other block, not a text
  }
  // VerQueryValueW counts the text's units with its zero (Wine without it).
  const auto* text = static_cast<const wchar_t*>(found);
  const std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(found) - win32Block);
  if (offset >= header->win32Size) return false;
  std::size_t available = (header->win32Size - offset) / sizeof(wchar_t);
  if (units < available) available = units;
  const std::string narrow = win32::Narrow(std::wstring_view(text, wcsnlen(text, available)));
  char* target = reinterpret_cast<char*>(win32Block + header->win32Size) + offset / 2 * 3;
  std::memcpy(target, narrow.c_str(), narrow.size() + 1);
  *value = target;
  *length = static_cast<std::uint32_t>(narrow.size() + 1);
  return true;
}

}  // namespace platform

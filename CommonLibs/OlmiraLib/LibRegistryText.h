#pragma once
// Small text helpers shared by the LibRegistry sources: bounded copies into
// the fixed working buffers and the fixed names of the registry layout.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace libregistry {

// Value names and key names of the layout.
inline constexpr const char kCopyMarker[] = "XP-2000";
inline constexpr const char kKeyClass[] = "class";
inline constexpr const char kSessionKeyClass[] = "Session";
inline constexpr const char kDefaultSession[] = "default";

// Copies `source` into `buffer` (capacity bytes, zero included). When it does
// not fit, as much as fits is copied and the result is false.
inline bool CopyText(char* buffer, std::size_t capacity, const char* source) {
  if (capacity == 0) return false;
  const std::size_t length = std::strlen(source);
  const std::size_t kept = length < capacity ? length : capacity - 1;
  std::memcpy(buffer, source, kept);
  buffer[kept] = '\0';
  return kept == length;
}

template <std::size_t N>
bool CopyText(char (&buffer)[N], const char* source) {
  return CopyText(buffer, N, source);
}

// The byte length of a text stored as REG_SZ: its characters and the zero.
inline std::uint32_t StoredLength(const char* text) {
  return static_cast<std::uint32_t>(std::strlen(text) + 1);
}

inline const std::uint8_t* Bytes(const char* text) {
  return reinterpret_cast<const std::uint8_t*>(text);
}

inline std::uint8_t* Bytes(char* text) {
  return reinterpret_cast<std::uint8_t*>(text);
}

}  // namespace libregistry

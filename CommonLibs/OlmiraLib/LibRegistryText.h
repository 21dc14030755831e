#pragma once
// Small text helpers shared by the LibRegistry sources: bounded copies into
// the fixed working buffers and the fixed names of the registry layout.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace libregistry {

// Value names and key names of the layout.
inline constexpr const char kCopyMarker[] = "XP-2000";
// The marker's text while the copy is made but the patient migration that
// goes with it is still owed (it could not run, or the start was killed).
// Once the migration has run the marker is the empty text, as it always was.
inline constexpr const char kMigrationOwed[] = "patients not migrated yet";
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

// True when the texts are equal but for the case of the ASCII letters.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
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

// Why the INI file `filePath` (a bare name lies in the system folder) was
// not written: the cause CheckProfileWritable sees, else a plain sentence.
std::string ProfileWriteProblem(const char* filePath);

}  // namespace libregistry

#pragma once
// Bounded copies of UTF-8 text into the library's fixed buffers. A text that
// does not fit is cut, but never in the middle of a character: the cut moves
// back to the start of the character that would be split. Bytes that are not
// valid UTF-8 are treated as characters of one byte.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace libtext {

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a character.
inline std::size_t CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t kept = limit;
  // A character has at most three continuation bytes (10xxxxxx); a longer run
  // is no valid character and is cut where the limit falls.
  for (int back = 0; back < 3 && kept > 0; ++back) {
    if ((static_cast<unsigned char>(text[kept]) & 0xC0) != 0x80) return kept;
    --kept;
  }
  if ((static_cast<unsigned char>(text[kept]) & 0xC0) != 0x80) return kept;
  return limit;
}

// Copies `text` into `buffer` (capacity bytes, the zero included), cut at a
// character boundary when it does not fit. True when the whole text was
// copied. The source may overlap the buffer.
inline bool CopyCut(char* buffer, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return text.empty();
  const std::size_t kept = CutLength(text, capacity - 1);
  if (kept > 0) std::memmove(buffer, text.data(), kept);
  buffer[kept] = '\0';
  return kept == text.size();
}

template <std::size_t N>
bool CopyCut(char (&buffer)[N], std::string_view text) {
  return CopyCut(buffer, N, text);
}

// A null text counts as empty.
inline std::string_view View(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace libtext

// Upper-casing on Windows: each UTF-8 character decoded here, upper-cased
// with LCMapStringEx (the invariant locale's rules) and encoded again.
#include "Platform/windows/Win32.h"

#include <cstring>
#include <vector>

#include "Platform/TextCase.h"

namespace platform {
namespace {

// Length of the valid UTF-8 character at `at` (0: not valid there).
std::size_t CharacterLength(const unsigned char* at, std::size_t left) {
  const unsigned char first = at[0];
  std::size_t length = 0;
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) length = 2;
  else if (first >= 0xE0 && first <= 0xEF) length = 3;
  else if (first >= 0xF0 && first <= 0xF4) length = 4;
  else return 0;
  if (length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (first == 0xE0 && at[1] < 0xA0) return 0;
  if (first == 0xED && at[1] >= 0xA0) return 0;
  if (first == 0xF0 && at[1] < 0x90) return 0;
  if (first == 0xF4 && at[1] >= 0x90) return 0;
  return length;
}

// The upper case of one valid character, in UTF-8.
std::string UpperOf(const char* character, std::size_t length) {
  wchar_t wide[2];
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, character, static_cast<int>(length), wide, 2);
  wchar_t upper[4];
  const int upperUnits = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, units, upper, 4, nullptr,
                                         nullptr, 0);
  if (units <= 0 || upperUnits <= 0) return std::string(character, length);
  return win32::Narrow(std::wstring_view(upper, static_cast<std::size_t>(upperUnits)));
}

}  // namespace

void UpperCaseUtf8(char* text, std::size_t size) {
  const std::vector<char> source(text, text + size);
  const std::size_t length = strnlen(source.data(), size - 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < length) {
    const std::size_t used = CharacterLength(bytes + in, length - in);
    const std::string piece = used == 0 ? std::string(1, source[in]) : UpperOf(source.data() + in, used);
    if (out + piece.size() > size - 1) break;
    std::memcpy(text + out, piece.data(), piece.size());
    out += piece.size();
    in += used == 0 ? 1 : used;
  }
  text[out] = '\0';
}

}  // namespace platform

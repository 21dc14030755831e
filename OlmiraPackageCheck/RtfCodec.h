#pragma once
// Character helpers shared by the RTF writer and reader: UTF-8 decoding and
// encoding, and the Windows-1252 code page of the files' 8-bit escapes.

#include <cstddef>
#include <string>
#include <string_view>

namespace rtfcodec {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `*pos` and advances past it; malformed or
// truncated sequences give U+FFFD and advance by one byte.
// REQUIRES: *pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t* pos);

// Appends `codePoint` as UTF-8 (surrogates and values past U+10FFFF as U+FFFD).
void AppendUtf8(std::string* out, char32_t codePoint);

// The Unicode character of a Windows-1252 byte (undefined bytes map to themselves).
char32_t FromCp1252(unsigned char byte);

// The Windows-1252 byte of a character, or 0 when the code page lacks it
// (and for U+0000).
unsigned char ToCp1252(char32_t codePoint);

}  // namespace rtfcodec

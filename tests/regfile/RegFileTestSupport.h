/*
 * Turns parsed .reg operations and raw bytes into short readable lines that tests compare with
 * expected lists, and encodes UTF-8 test text as a UTF-16LE file. The operation lines are built
 * from the key and byte forms, and the expected strings in the tests are written in exactly that
 * form. Nothing here keeps state.
 */
#pragma once
// Helpers shared by the .reg tests: readable forms of operations and data,
// and UTF-16LE encoding of test files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "olmira-reg/RegModel.h"

namespace regfiletest {

// "41,42,00": the bytes of `text`, with its terminating zero when asked.
inline std::string HexOf(std::string_view text, bool withZero) {
  std::string out;
  char byte[4];
  for (const char c : text) {
    // Each byte goes out as two lower-case hex digits and a comma, which together with the
    // terminating zero exactly fill the four-byte buffer.
    std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned char>(c));
    out += byte;
  }
  // The last comma is kept before the added 00 or else dropped: "ab" gives "61,62,00" or "61,62",
  // and empty text gives "00" or nothing.
  if (withZero) {
    out += "00";
  } else if (!out.empty()) {
    out.pop_back();
  }
  return out;
}

inline std::string HexOf(const std::vector<std::uint8_t>& data) {
  return HexOf(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), false);
}

inline std::string ShortKeyName(const regfile::RegKeyName& key) {
  // Every root other than kLocalMachine prints as HKCU, and an empty path leaves only the root.
  std::string text = key.root == regfile::RegRoot::kLocalMachine ? "HKLM" : "HKCU";
  if (!key.path.empty()) text += "\\" + key.path;
  return text;
}

// "key HKCU\A", "delete-key HKCU\A", "set HKCU\A "name" 1: 61,00",
// "set HKCU\A @ 3:", "delete HKCU\A "name"".
inline std::string Describe(const regfile::RegOperation& operation) {
  using Kind = regfile::RegOperation::Kind;
  const std::string key = ShortKeyName(operation.key);
  // An empty value name is the default value and prints as @.
  const std::string name = operation.value.name.empty() ? "@" : "\"" + operation.value.name + "\"";
  switch (operation.kind) {
    case Kind::kCreateKey: return "key " + key;
    case Kind::kDeleteKey: return "delete-key " + key;
    case Kind::kDeleteValue: return "delete " + key + " " + name;
    case Kind::kSetValue: {
      // The type prints in decimal, so type 0xffffffff reads 4294967295; with no data the line
      // ends at the colon.
      std::string text = "set " + key + " " + name + " " + std::to_string(operation.value.type) + ":";
      if (!operation.value.data.empty()) text += " " + HexOf(operation.value.data);
      return text;
    }
  }
  return "?";
}

// UTF-8 text as a UTF-16LE file with its byte order mark.
inline std::string ToUtf16(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  const auto put = [&](std::uint32_t unit) {
    // Little-endian: low byte first.
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::uint32_t codePoint;
    std::size_t length;
    // The lead byte alone sets the sequence length and the bits it keeps; each following byte adds
    // its low six bits.
    if (lead < 0x80) {
      codePoint = lead;
      length = 1;
    } else if (lead < 0xE0) {
      codePoint = lead & 0x1Fu;
      length = 2;
    } else if (lead < 0xF0) {
      codePoint = lead & 0x0Fu;
      length = 3;
    } else {
      codePoint = lead & 0x07u;
      length = 4;
    }
    for (std::size_t k = 1; k < length; ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += length;
    // Code points past the basic plane become a surrogate pair: 0x10000 gives D800 DC00, and
    // 0x10FFFF gives DBFF DFFF.
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      put(0xD800 + (codePoint >> 10));
      put(0xDC00 + (codePoint & 0x3FF));
    } else {
      put(codePoint);
    }
  }
  return out;
}

}  // namespace regfiletest

// The .reg writer: key blocks to the text of a version 5 file.
#include "olmira-reg/RegFileWriter.h"

#include <cstdio>

#include "Platform/Registry.h"

namespace regfile {
namespace {

// regedit folds a hex line once it reaches this many columns (the trailing
// '\' makes it 78 to 80 long).
constexpr std::size_t kFoldColumn = 77;

// Either a CR or an LF anywhere counts, since the reader ends a line at LF or CR LF and a name or
// text holding one would split its line when read back.
bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t codePoint;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

// Only '"' and '\' are escaped, the two escapes the reader undoes.
void AppendQuoted(std::string* out, std::string_view text) {
  *out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') *out += '\\';
    *out += c;
  }
  *out += '"';
}

// `column` is where the hex starts on the current line. Each byte followed by its comma adds 3,
// and the line folds once that count reaches kFoldColumn. Example: after `"a"=hex:` the column is
// 8, and it reaches 77 after 23 bytes. Empty data writes the prefix alone.
void AppendHex(std::string* out, std::uint32_t type, const std::vector<std::uint8_t>& data,
               std::size_t column) {
  char prefix[24];
  if (type == platform::REG_BINARY) {
    std::snprintf(prefix, sizeof prefix, "hex:");
  } else {
    // The type goes out in lower-case hex, e.g. 7 gives "hex(7):"; even 0xffffffff fits the
    // 24-byte buffer.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
  }
  *out += prefix;
  column += std::string_view(prefix).size();
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    *out += kDigits[data[i] >> 4];
    *out += kDigits[data[i] & 0x0F];
    // No comma follows the last byte, so a line never ends in a fold with nothing after it.
    if (i + 1 == data.size()) break;
    *out += ',';
    column += 3;
    if (column >= kFoldColumn) {
      *out += "\\\n  ";
      // The two blanks just written start the continuation line.
      column = 2;
    }
  }
}

void AppendValue(std::string* out, const RegValue& value) {
  // The hex fold needs the width of the name and '=' already written on this line.
  const std::size_t lineStart = out->size();
  // An empty name is the key's default value.
  if (value.name.empty()) {
    *out += '@';
  } else {
    AppendQuoted(out, value.name);
  }
  *out += '=';
  if (value.type == platform::REG_SZ && IsWritableAsText(value.data)) {
    // IsWritableAsText has checked for the trailing zero, so size - 1 drops exactly that byte.
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  } else if (value.type == platform::REG_DWORD && value.data.size() == 4) {
    // Little-endian: bytes 1f 00 00 00 give dword:0000001f. A REG_DWORD of any other size goes out
    // as hex(4).
    const std::uint32_t number = static_cast<std::uint32_t>(value.data[0]) |
                                 static_cast<std::uint32_t>(value.data[1]) << 8 |
                                 static_cast<std::uint32_t>(value.data[2]) << 16 |
                                 static_cast<std::uint32_t>(value.data[3]) << 24;
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", number);
    *out += digits;
  } else {
    AppendHex(out, value.type, value.data, out->size() - lineStart);
  }
  *out += '\n';
}

}  // namespace

// True only when the data ends in one zero byte and the text before it has no other zero, no line
// break and is well-formed UTF-8. Empty data is false, so it is written as hex(1).
bool IsWritableAsText(const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  return text.find('\0') == std::string_view::npos && !HoldsLineBreak(text) && IsValidUtf8(text);
}

bool WriteRegFile(const std::vector<RegKeyBlock>& blocks, std::string* text, std::string* error) {
  // The text is built locally and moved into *text only on success, so a refusal leaves *text as
  // it was.
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  for (const RegKeyBlock& block : blocks) {
    const std::string keyName = FormatKeyName(block.key);
    if (HoldsLineBreak(keyName)) {
      if (error != nullptr) *error = "the key name '" + keyName + "' holds a line break, which a .reg file cannot carry";
      return false;
    }
    out += '[';
    out += keyName;
    out += "]\n";
    for (const RegValue& value : block.values) {
      if (HoldsLineBreak(value.name)) {
        if (error != nullptr) {
          *error = "a value name in '" + keyName + "' holds a line break, which a .reg file cannot carry";
        }
        return false;
      }
      AppendValue(&out, value);
    }
    // The blank line ends each key block.
    out += '\n';
  }
  *text = std::move(out);
  return true;
}

}  // namespace regfile

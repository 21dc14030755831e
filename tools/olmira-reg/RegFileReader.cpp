// The .reg reader: decoding of the file's bytes, then a line-by-line parse.
#include "olmira-reg/RegFileReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Platform/Registry.h"

namespace regfile {
namespace {

constexpr std::string_view kHeaderVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderRegedit4 = "REGEDIT4";

int LineOf(std::string_view text) {
  int line = 1;
  for (const char c : text) {
    if (c == '\n') ++line;
  }
  return line;
}

void AppendUtf8(std::string* out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xC0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *out += static_cast<char>(0xE0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (codePoint >> 18));
    *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// UTF-16LE (after its byte order mark) to UTF-8.
bool DecodeUtf16(std::string_view bytes, std::string* text, RegFileError* error) {
  const auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  text->reserve(bytes.size() / 2);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size() || unitAt(i + 2) < 0xDC00 || unitAt(i + 2) > 0xDFFF) {
        *error = {LineOf(*text), "invalid UTF-16 text"};
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      *error = {LineOf(*text), "invalid UTF-16 text"};
      return false;
    }
    AppendUtf8(text, unit);
  }
  if (i != bytes.size()) {
    *error = {LineOf(*text), "invalid UTF-16 text (odd number of bytes)"};
    return false;
  }
  return true;
}

// The file's text as 8-bit (UTF-8) characters, whatever its encoding.
bool DecodeFile(std::string_view bytes, std::string* text, RegFileError* error) {
  if (bytes.starts_with("\xFF\xFE")) {
    if (!DecodeUtf16(bytes.substr(2), text, error)) return false;
  } else if (bytes.starts_with("\xFE\xFF")) {
    *error = {1, "UTF-16 big-endian files are not supported"};
    return false;
  } else {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    text->assign(bytes);
  }
  // A name with a zero inside would reach the store cut short; a zero byte in
  // an 8-bit file usually means UTF-16 text that lost its byte order mark.
  const std::size_t zero = text->find('\0');
  if (zero != std::string::npos) {
    *error = {LineOf(std::string_view(*text).substr(0, zero)), "zero character in the text"};
    return false;
  }
  return true;
}

// The file's lines; the line end after the last one does not open another.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.ends_with('\n')) text.remove_suffix(1);
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i];
    const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// One line with a read position.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text[pos])) ++pos;
  }
  bool OnlyBlanksLeft() {
    SkipBlanks();
    return AtEnd();
  }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : text.substr(pos); }
};

class Parser {
 public:
  Parser(std::string_view text, std::vector<RegOperation>* operations, RegFileError* error)
      : m_lines(SplitLines(text)), m_operations(operations), m_error(error) {}

  bool Run() {
    m_operations->clear();
    std::string_view header = m_lines[0];
    while (!header.empty() && IsBlank(header.back())) header.remove_suffix(1);
    if (header != kHeaderVersion5 && header != kHeaderRegedit4) {
      return Fail("not a registry file (the first line must be \"" + std::string(kHeaderVersion5) +
                  "\" or \"" + std::string(kHeaderRegedit4) + "\")");
    }
    for (m_index = 1; m_index < m_lines.size(); ++m_index) {
      Cursor cursor{m_lines[m_index]};
      cursor.SkipBlanks();
      const char first = cursor.Peek();
      if (cursor.AtEnd() || first == ';') continue;
      const bool ok = first == '[' ? ParseKeyLine(cursor)
                      : (first == '"' || first == '@')
                          ? ParseValueLine(cursor)
                          : Fail("expected a [key] or a \"name\"=value line");
      if (!ok) return false;
    }
    return true;
  }

 private:
  enum class Section { kNone, kKey, kDeletedKey };

  int LineNumber() const { return static_cast<int>(m_index) + 1; }

  bool Fail(std::string reason) {
    *m_error = {LineNumber(), std::move(reason)};
    return false;
  }

  bool ParseKeyLine(Cursor cursor) {
    const std::size_t open = cursor.pos;
    // Key names may hold ']' themselves: the name ends at the line's last one.
    const std::size_t close = cursor.text.rfind(']');
    if (close == std::string_view::npos || close == open) return Fail("missing ']' after the key name");
    Cursor after{cursor.text, close + 1};
    if (!after.OnlyBlanksLeft()) return Fail("unexpected text after the key name");

    std::string_view inner = cursor.text.substr(open + 1, close - open - 1);
    const bool deleting = inner.starts_with('-');
    if (deleting) inner.remove_prefix(1);
    if (inner.empty()) return Fail("empty key name");

    RegKeyName key;
    if (!ParseKeyName(inner, &key)) {
      return Fail("unknown root key '" + std::string(inner.substr(0, inner.find('\\'))) + "'");
    }
    if (!IsKeyPathWithinLimits(key.path)) return Fail("key name too long");

    RegOperation operation;
    operation.key = key;
    operation.line = LineNumber();
    if (deleting) {
      if (key.path.empty()) return Fail("cannot delete a root key");
      operation.kind = RegOperation::Kind::kDeleteKey;
      m_section = Section::kDeletedKey;
    } else {
      operation.kind = RegOperation::Kind::kCreateKey;
      m_section = Section::kKey;
    }
    m_key = std::move(key);
    m_operations->push_back(std::move(operation));
    return true;
  }

  // At the opening quote; on success the cursor stands after the closing one.
  static bool ParseQuoted(Cursor* cursor, std::string* out) {
    ++cursor->pos;
    while (!cursor->AtEnd()) {
      const char c = cursor->text[cursor->pos];
      if (c == '\\' && cursor->pos + 1 < cursor->text.size() &&
          (cursor->text[cursor->pos + 1] == '\\' || cursor->text[cursor->pos + 1] == '"')) {
        *out += cursor->text[cursor->pos + 1];
        cursor->pos += 2;
        continue;
      }
      ++cursor->pos;
      if (c == '"') return true;
      *out += c;
    }
    return false;
  }

  bool ParseValueLine(Cursor cursor) {
    if (m_section == Section::kNone) return Fail("value outside of a key");
    if (m_section == Section::kDeletedKey) return Fail("value under a deleted key");

    RegOperation operation;
    operation.key = m_key;
    operation.line = LineNumber();
    if (cursor.Peek() == '@') {
      ++cursor.pos;
    } else if (!ParseQuoted(&cursor, &operation.value.name)) {
      return Fail("unterminated string");
    }
    if (!IsNameWithinLimits(operation.value.name)) return Fail("value name too long");
    cursor.SkipBlanks();
    if (cursor.Peek() != '=') return Fail("expected '=' after the value name");
    ++cursor.pos;
    cursor.SkipBlanks();

    const std::string_view rest = cursor.Rest();
    if (cursor.Peek() == '-') {
      ++cursor.pos;
      operation.kind = RegOperation::Kind::kDeleteValue;
      if (!cursor.OnlyBlanksLeft()) return Fail("unexpected text after the value");
    } else if (cursor.Peek() == '"') {
      operation.kind = RegOperation::Kind::kSetValue;
      std::string text;
      if (!ParseQuoted(&cursor, &text)) return Fail("unterminated string");
      if (!cursor.OnlyBlanksLeft()) return Fail("unexpected text after the value");
      operation.value.type = platform::REG_SZ;
      operation.value.data.assign(text.begin(), text.end());
      operation.value.data.push_back(0);
    } else if (StartsWithIgnoringCase(rest, "dword:")) {
      operation.kind = RegOperation::Kind::kSetValue;
      cursor.pos += 6;
      std::uint32_t number = 0;
      if (!ParseDword(&cursor, &number)) return false;
      operation.value.type = platform::REG_DWORD;
      for (int shift = 0; shift < 32; shift += 8) {
        operation.value.data.push_back(static_cast<std::uint8_t>(number >> shift));
      }
    } else if (StartsWithIgnoringCase(rest, "hex:")) {
      operation.kind = RegOperation::Kind::kSetValue;
      cursor.pos += 4;
      operation.value.type = platform::REG_BINARY;
      if (!ParseHexList(cursor, &operation.value.data)) return false;
    } else if (StartsWithIgnoringCase(rest, "hex(")) {
      operation.kind = RegOperation::Kind::kSetValue;
      cursor.pos += 4;
      if (!ParseHexType(&cursor, &operation.value.type)) return false;
      if (!ParseHexList(cursor, &operation.value.data)) return false;
    } else {
      return Fail("unknown value type");
    }
    m_operations->push_back(std::move(operation));
    return true;
  }

  bool ParseDword(Cursor* cursor, std::uint32_t* number) {
    int digits = 0;
    std::uint64_t value = 0;
    while (HexDigit(cursor->Peek()) >= 0) {
      value = (value << 4) | static_cast<std::uint64_t>(HexDigit(cursor->Peek()));
      ++cursor->pos;
      if (++digits > 8) return Fail("dword value out of range");
    }
    if (digits == 0 || !cursor->OnlyBlanksLeft()) return Fail("bad dword value");
    *number = static_cast<std::uint32_t>(value);
    return true;
  }

  // After "hex(": the type number, ')' and ':'.
  bool ParseHexType(Cursor* cursor, std::uint32_t* type) {
    int digits = 0;
    std::uint64_t value = 0;
    while (HexDigit(cursor->Peek()) >= 0) {
      value = (value << 4) | static_cast<std::uint64_t>(HexDigit(cursor->Peek()));
      ++cursor->pos;
      if (++digits > 8) return Fail("value type out of range");
    }
    if (digits == 0 || cursor->Peek() != ')') return Fail("bad value type in hex(...)");
    ++cursor->pos;
    if (cursor->Peek() != ':') return Fail("expected ':' after hex(...)");
    ++cursor->pos;
    *type = static_cast<std::uint32_t>(value);
    return true;
  }

  // Comma-separated bytes of one or two hex digits; a '\' at the end of a
  // line (at the start or after a comma) continues the list on the next line.
  bool ParseHexList(Cursor cursor, std::vector<std::uint8_t>* data) {
    while (true) {
      cursor.SkipBlanks();
      if (cursor.AtEnd()) return true;  // also after a trailing comma
      if (cursor.Peek() == '\\') {
        Cursor after{cursor.text, cursor.pos + 1};
        if (!after.OnlyBlanksLeft()) return Fail("bad hex byte");
        if (m_index + 1 >= m_lines.size()) return Fail("continuation line missing at the end of the file");
        ++m_index;
        cursor = Cursor{m_lines[m_index]};
        continue;
      }
      int high = HexDigit(cursor.Peek());
      if (high < 0) return Fail("bad hex byte");
      ++cursor.pos;
      const int low = HexDigit(cursor.Peek());
      if (low >= 0) {
        high = high * 16 + low;
        ++cursor.pos;
      }
      data->push_back(static_cast<std::uint8_t>(high));
      cursor.SkipBlanks();
      if (cursor.AtEnd()) return true;
      if (cursor.Peek() != ',') return Fail(HexDigit(cursor.Peek()) >= 0 ? "bad hex byte" : "expected ',' between hex bytes");
      ++cursor.pos;
    }
  }

  std::vector<std::string_view> m_lines;
  std::vector<RegOperation>* m_operations;
  RegFileError* m_error;
  std::size_t m_index = 0;
  Section m_section = Section::kNone;
  RegKeyName m_key;
};

}  // namespace

bool ParseRegFile(std::string_view bytes, std::vector<RegOperation>* operations, RegFileError* error) {
  std::string text;
  if (!DecodeFile(bytes, &text, error)) return false;
  return Parser(text, operations, error).Run();
}

}  // namespace regfile

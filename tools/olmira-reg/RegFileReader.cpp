// The .reg reader: decoding of the file's bytes, then a line-by-line parse.
#include "olmira-reg/RegFileReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Platform/Registry.h"

namespace regfile {
namespace {

// Turns the bytes of a .reg file into registry operations handed one at a time to a sink.
// RegFileReader::Impl takes the bytes in pieces through Feed, picks the encoding from a byte order
// mark, converts UTF-16LE to UTF-8 or splits 8-bit text on line feeds, and passes each complete
// line to the Parser. Finish must follow the last piece to flush a final line that has no line
// end. The Parser tracks the current key section and a hex value whose byte list runs over several
// lines, and emits one operation per key or value line. It stops at the first refusal, recording
// its line and reason in the error that Impl owns; after any failure the reader refuses more
// input.
constexpr std::string_view kHeaderVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderRegedit4 = "REGEDIT4";

// Standard UTF-8 encoding by size: 0xE9 becomes C3 A9, and code points from 0x10000 up take four
// bytes.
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the text is folded, so the prefix must be given in lowercase.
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
  // At the end it yields '\0', which cannot occur inside a line because Impl refuses lines with a
  // zero byte before parsing.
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

// The line-by-line parse: each line as decoded text, without its line end.
class Parser {
 public:
  // The error pointer is the reader's own record: Fail fills it and Emit resets it.
  Parser(RegFileReader::Sink sink, RegFileError* error) : m_sink(std::move(sink)), m_error(error) {}

  // One more line. False: refused (*m_error) or the sink stopped.
  bool Line(std::string_view line) {
    ++m_lineNumber;
    // Drops the carriage return of CRLF line ends, which Impl leaves in place.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Continuation lines are tested first, so after a trailing '\' a ';' line is refused as a bad
    // hex byte and a blank line ends the list.
    if (m_continuing) return ContinueHexList(Cursor{line});
    // The header is the first line only; any byte order mark was already removed by Impl.
    if (m_lineNumber == 1) return Header(line);
    Cursor cursor{line};
    cursor.SkipBlanks();
    const char first = cursor.Peek();
    // Blank lines and lines whose first non-blank is ';' are skipped.
    if (cursor.AtEnd() || first == ';') return true;
    return first == '[' ? ParseKeyLine(cursor)
           : (first == '"' || first == '@') ? ParseValueLine(cursor)
                                            : Fail("expected a [key] or a \"name\"=value line");
  }

  // After the last line.
  bool End() {
    // A trailing '\' on the last line would leave its value unwritten, so the file is refused.
    if (m_continuing) {
      return Fail("continuation line missing at the end of the file");
    }
    return true;
  }

  int LineNumber() const { return m_lineNumber; }

 private:
  enum class Section { kNone, kKey, kDeletedKey };

  bool Fail(std::string reason) {
    *m_error = {LineNumber(), std::move(reason)};
    return false;
  }

  // A sink that returns false stops the parse with the error reset to its default, so no refusal
  // reason is reported for it.
  bool Emit(RegOperation&& operation) {
    if (m_sink(std::move(operation))) return true;
    *m_error = {};
    return false;
  }

  // Trailing blanks are allowed; otherwise the match is exact and case-sensitive.
  bool Header(std::string_view header) {
    while (!header.empty() && IsBlank(header.back())) header.remove_suffix(1);
    if (header != kHeaderVersion5 && header != kHeaderRegedit4) {
      return Fail("not a registry file (the first line must be \"" + std::string(kHeaderVersion5) + "\" or \"" +
                  std::string(kHeaderRegedit4) + "\")");
    }
    return true;
  }

  bool ParseKeyLine(Cursor cursor) {
    const std::size_t open = cursor.pos;
    // Key names may hold ']' themselves: the name ends at the line's last one.
    const std::size_t close = cursor.text.rfind(']');
    if (close == std::string_view::npos || close == open) return Fail("missing ']' after the key name");
    Cursor after{cursor.text, close + 1};
    // E.g. "[HKCU\A] x" is refused, while "[HKCU\A]" followed by blanks passes.
    if (!after.OnlyBlanksLeft()) return Fail("unexpected text after the key name");

    std::string_view inner = cursor.text.substr(open + 1, close - open - 1);
    // A leading '-', as in "[-HKCU\A]", turns the line into a key deletion.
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
      // "[-HKCU]" is refused here, since the root itself has an empty path.
      if (key.path.empty()) return Fail("cannot delete a root key");
      operation.kind = RegOperation::Kind::kDeleteKey;
      // The section decides whether the value lines that follow are accepted: under a deleted key
      // they are refused.
      m_section = Section::kDeletedKey;
    } else {
      operation.kind = RegOperation::Kind::kCreateKey;
      m_section = Section::kKey;
    }
    // The key is kept so each following value line is tied to it.
    m_key = std::move(key);
    return Emit(std::move(operation));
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
    // '@' names the key's default value, which has an empty name.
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

    // Taken before the type is parsed, for the prefix tests below; the cursor then moves past the
    // prefix.
    const std::string_view rest = cursor.Rest();
    // "name"=- deletes the value.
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
    } else if (StartsWithIgnoringCase(rest, "hex:") || StartsWithIgnoringCase(rest, "hex(")) {
      operation.kind = RegOperation::Kind::kSetValue;
      // rest starts with "hex:" or "hex(", so its fourth character tells them apart.
      const bool typed = rest[3] == '(';
      cursor.pos += 4;
      // Plain hex: means binary; with hex(N): the type is replaced by N.
      operation.value.type = platform::REG_BINARY;
      if (typed && !ParseHexType(&cursor, &operation.value.type)) return false;
      // The value waits in m_pending until its byte list ends, possibly several lines later.
      m_pending = std::move(operation);
      return ContinueHexList(cursor);
    } else {
      return Fail("unknown value type");
    }
    return Emit(std::move(operation));
  }

  // The bytes of the pending hex value on one more line; the value goes on
  // when its list ends.
  bool ContinueHexList(Cursor cursor) {
    bool continues = false;
    if (!ParseHexList(cursor, &m_pending.value.data, &continues)) return false;
    // Set before the emit, so the next line goes to ContinueHexList only while the list goes on.
    m_continuing = continues;
    // m_pending is moved out on emit and filled again by the next hex value.
    return continues ? true : Emit(std::move(m_pending));
  }

  // At most eight hex digits, leading zeros included, so "000000001" is refused even though its
  // value fits; only blanks may follow.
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
      // The same eight-digit bound as dword data; e.g. "hex(7):" gives type 7.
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
  // line (at the start or after a comma) continues the list on the next one
  // (*continues then is true).
  bool ParseHexList(Cursor cursor, std::vector<std::uint8_t>* data, bool* continues) {
    while (true) {
      cursor.SkipBlanks();
      if (cursor.AtEnd()) return true;  // also after a trailing comma
      if (cursor.Peek() == '\\') {
        Cursor after{cursor.text, cursor.pos + 1};
        if (!after.OnlyBlanksLeft()) return Fail("bad hex byte");
        *continues = true;
        return true;
      }
      // A byte has one or two digits: "1,2" gives 01 02, and "01 02" is refused because a digit
      // stands where a comma should be.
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
      // E.g. "0g" yields byte 00 and then fails on 'g' as a missing comma.
      if (cursor.Peek() != ',') return Fail(HexDigit(cursor.Peek()) >= 0 ? "bad hex byte" : "expected ',' between hex bytes");
      ++cursor.pos;
    }
  }

  RegFileReader::Sink m_sink;
  RegFileError* m_error;
  int m_lineNumber = 0;
  // Stays kNone until the first key line, so values before any [key] are refused.
  Section m_section = Section::kNone;
  RegKeyName m_key;
  bool m_continuing = false;
  RegOperation m_pending;  // a hex value whose list goes on on the next line
};

}  // namespace

// The decoding: the file's bytes to lines of 8-bit (UTF-8) text, whatever the
// file's encoding, each handed to the parser as soon as it is complete.
class RegFileReader::Impl {
 public:
  // The parser writes its refusals straight into m_error.
  explicit Impl(Sink sink) : m_parser(std::move(sink), &m_error) {}

  bool Feed(std::string_view bytes) {
    // After a refusal or a completed Finish, every further call fails; a refusal's error stays in
    // place.
    if (m_done) return false;
    if (m_encoding == Encoding::kUnknown) {
      // The byte order mark decides; up to three bytes are needed to see it.
      if (m_head.empty() && bytes.size() >= 3) return ChooseEncoding(bytes) && Decode(bytes.substr(m_markLength));
      m_head.append(bytes);
      // Smaller first pieces are held until three bytes have arrived, e.g. a one-byte piece and
      // then a two-byte one.
      if (m_head.size() < 3) return true;
      const std::string head = std::move(m_head);
      return ChooseEncoding(head) && Decode(std::string_view(head).substr(m_markLength));
    }
    return Decode(bytes);
  }

  bool Finish() {
    if (m_done) return false;
    if (m_encoding == Encoding::kUnknown) {
      // A file shorter than three bytes chooses its encoding from what there is; a lone FF FE is
      // UTF-16 with no text and then fails as an empty header.
      const std::string head = std::move(m_head);
      if (!ChooseEncoding(head) || !Decode(std::string_view(head).substr(m_markLength))) return false;
    }
    m_done = true;
    // A code unit cut in half, or a high surrogate without its pair at the end, is refused.
    if (m_encoding == Encoding::kUtf16 && (m_oddByte || m_highSurrogate != 0)) {
      return Refuse(m_oddByte ? "invalid UTF-16 text (odd number of bytes)" : "invalid UTF-16 text");
    }
    // The line end after the last line does not open another; an empty file
    // is one empty line (and fails as a header).
    if (!m_line.empty() || m_parser.LineNumber() == 0) {
      if (!Line(m_line)) return false;
    }
    return m_parser.End();
  }

  const RegFileError& error() const { return m_error; }

 private:
  enum class Encoding { kUnknown, kEightBit, kUtf16 };

  bool ChooseEncoding(std::string_view start) {
    if (start.starts_with("\xFF\xFE")) {
      m_encoding = Encoding::kUtf16;
      m_markLength = 2;
    } else if (start.starts_with("\xFE\xFF")) {
      m_done = true;
      m_error = {1, "UTF-16 big-endian files are not supported"};
      return false;
    } else {
      m_encoding = Encoding::kEightBit;
      m_markLength = start.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    }
    return true;
  }

  bool Decode(std::string_view bytes) {
    return m_encoding == Encoding::kUtf16 ? DecodeUtf16(bytes) : SplitEightBit(bytes);
  }

  bool SplitEightBit(std::string_view bytes) {
    // Each line feed completes a line; text after the last one waits in m_line for the next piece
    // or for Finish.
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
      bool ok;
      if (m_line.empty()) {
        ok = Line(bytes.substr(0, end));  // the common case: no copy
      } else {
        m_line.append(bytes.substr(0, end));
        ok = Line(m_line);
        m_line.clear();
      }
      if (!ok) return false;
      bytes.remove_prefix(end + 1);
    }
    m_line.append(bytes);
    return true;
  }

  // UTF-16LE (after its byte order mark) to UTF-8; a pair of surrogates or
  // a code unit may be cut between two pieces of the file.
  bool DecodeUtf16(std::string_view bytes) {
    std::size_t i = 0;
    // The byte held from the previous piece is the low half of a unit whose high half starts this
    // piece.
    if (m_oddByte && !bytes.empty()) {
      m_oddByte = false;
      if (!Unit(static_cast<std::uint32_t>(m_firstByte | (static_cast<unsigned char>(bytes[0]) << 8)))) return false;
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
      const auto unit = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (!Unit(unit)) return false;
    }
    // An odd trailing byte is kept for the next piece.
    if (i < bytes.size()) {
      m_oddByte = true;
      m_firstByte = static_cast<unsigned char>(bytes[i]);
    }
    return true;
  }

  bool Unit(std::uint32_t unit) {
    // m_highSurrogate is 0 when none is waiting, a value no surrogate can take.
    if (m_highSurrogate != 0) {
      if (unit < 0xDC00 || unit > 0xDFFF) return Refuse("invalid UTF-16 text");
      // Example: D800 followed by DC00 gives 0x10000.
      unit = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
      m_highSurrogate = 0;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      m_highSurrogate = unit;
      return true;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return Refuse("invalid UTF-16 text");
    }
    // Only the line feed ends a line; a carriage return stays in the text and is stripped by the
    // parser.
    if (unit == '\n') {
      const bool ok = Line(m_line);
      m_line.clear();
      return ok;
    }
    AppendUtf8(&m_line, unit);
    return true;
  }

  // A decoding fault on the line being read.
  bool Refuse(std::string reason) {
    m_done = true;
    // The fault lies on the line not yet handed to the parser, so its number is one past the
    // parser's count.
    m_error = {m_parser.LineNumber() + 1, std::move(reason)};
    return false;
  }

  bool Line(std::string_view line) {
    // A name with a zero inside would reach the store cut short; a zero byte in
    // an 8-bit file usually means UTF-16 text that lost its byte order mark.
    if (line.find('\0') != std::string_view::npos) return Refuse("zero character in the text");
    // A parser failure has already set m_error, or reset it when the sink stopped; marking done
    // makes later Feed and Finish calls fail too.
    if (m_parser.Line(line)) return true;
    m_done = true;
    return false;
  }

  RegFileError m_error;
  Parser m_parser;
  Encoding m_encoding = Encoding::kUnknown;
  std::size_t m_markLength = 0;
  std::string m_head;  // the first bytes, until the encoding is known
  std::string m_line;  // the line read so far
  bool m_oddByte = false;
  unsigned char m_firstByte = 0;
  std::uint32_t m_highSurrogate = 0;
  bool m_done = false;
};

RegFileReader::RegFileReader(Sink sink) : m_impl(std::make_unique<Impl>(std::move(sink))) {}

RegFileReader::~RegFileReader() = default;

// The error is copied out only on failure; on success *error is left as it was.
bool RegFileReader::Feed(std::string_view bytes, RegFileError* error) {
  if (m_impl->Feed(bytes)) return true;
  *error = m_impl->error();
  return false;
}

bool RegFileReader::Finish(RegFileError* error) {
  if (m_impl->Finish()) return true;
  *error = m_impl->error();
  return false;
}

// The sink accepts every operation, so parsing stops only on a refusal; the vector then holds the
// operations emitted before the fault.
bool ParseRegFile(std::string_view bytes, std::vector<RegOperation>* operations, RegFileError* error) {
  operations->clear();
  RegFileReader reader([operations](RegOperation&& operation) {
    operations->push_back(std::move(operation));
    return true;
  });
  return reader.Feed(bytes, error) && reader.Finish(error);
}

}  // namespace regfile

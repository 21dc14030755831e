/*
 * Builds JSON text in a string buffer and passes it to the report sink when it reaches 64 KiB, and
 * on Flush, Finish or destruction. A stack of levels, one per open object or array, records
 * whether each container is one-line and whether it has a member yet. BeforeValue uses that stack
 * to place commas, line breaks and indentation. Key sets a flag so the value after a key gets no
 * separator of its own. Text goes through AppendEscaped, which copies plain printable ASCII
 * directly and otherwise dumps through nlohmann/json, strictly first and with replacement when the
 * bytes are not UTF-8. The free hex and UTF-8 helpers reuse the same two routines.
 */
#include "JsonWriter.h"

#include <nlohmann/json.hpp>

#include "ReportSink.h"

namespace {

// What the writer keeps before passing it to the sink.
constexpr std::size_t kFlushSize = 64 * 1024;

void AppendHex(std::string_view bytes, std::string* out) {
  // Each byte becomes two digits, high nibble first, so 0x3A gives "3a".
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out->push_back(kDigits[value >> 4]);
    out->push_back(kDigits[value & 0x0f]);
  }
}

// Printable ASCII without quotes or backslashes: JSON writes it as it is.
bool NeedsNoEscaping(std::string_view bytes) {
  for (const char byte : bytes) {
    // Bytes 0x80 and above are rejected whether char is signed (they test below 0x20) or unsigned
    // (they test above 0x7e).
    if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') return false;
  }
  return true;
}

// The library's escaping of one text, appended to `out`; false when the
// bytes are not valid UTF-8 (then the replacement form is appended). Most
// names and values need no escaping at all; they skip the library's
// conversion, which would copy each into a document value first.
bool AppendEscaped(std::string_view bytes, std::string* out) {
  if (NeedsNoEscaping(bytes)) {
    out->push_back('"');
    out->append(bytes);
    out->push_back('"');
    return true;
  }
  // Only bytes that need escaping reach the library. Its strict dump throws type_error on invalid
  // UTF-8, and the replace dump then writes U+FFFD for each bad sequence.
  const nlohmann::json text(bytes);
  try {
    *out += text.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return true;
  } catch (const nlohmann::json::type_error&) {
    *out += text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return false;
  }
}

}  // namespace

std::string HexText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  AppendHex(bytes, &text);
  return text;
}

bool BytesFromHex(std::string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes->clear();
  bytes->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>((high << 4) | low));
  }
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  std::string ignored;
  return AppendEscaped(bytes, &ignored);
}

std::string ReadableUtf8(std::string_view bytes) {
  std::string escaped;
  AppendEscaped(bytes, &escaped);
  // Parsing the escaped form back yields the replaced text as plain UTF-8 bytes.
  return nlohmann::json::parse(escaped).get<std::string>();
}

std::string QuotedText(std::string_view bytes) {
  std::string quoted;
  AppendEscaped(bytes, &quoted);
  return quoted;
}

JsonWriter::JsonWriter(ReportSink& sink) : m_sink(sink) { m_buffer.reserve(kFlushSize + 4096); }

JsonWriter::~JsonWriter() { Flush(); }

void JsonWriter::Put(std::string_view text) {
  m_buffer.append(text);
  if (m_buffer.size() >= kFlushSize) Flush();
}

void JsonWriter::Flush() {
  if (m_buffer.empty()) return;
  m_sink.Write(m_buffer);
  m_buffer.clear();
}

void JsonWriter::BeforeValue() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  // One-line containers separate members with ", ". Multi-line ones use "," and then a new
  // indented line, so the second member at depth 2 gets ",\n" and four blanks.
  if (!level.empty) Put(level.oneLine ? ", " : ",");
  if (!level.oneLine) {
    Put("\n");
    m_buffer.append(2 * m_levels.size(), ' ');
  }
  level.empty = false;
}

void JsonWriter::Open(char bracket, bool oneLine) {
  BeforeValue();
  m_buffer.push_back(bracket);
  // Inside a one-line container, every nested container is one-line too.
  const bool inOneLine = !m_levels.empty() && m_levels.back().oneLine;
  m_levels.push_back(Level{oneLine || inOneLine, true});
}

void JsonWriter::Close(char bracket) {
  const Level level = m_levels.back();
  m_levels.pop_back();
  // An empty multi-line container closes right after its opening bracket, giving {} or [].
  if (!level.oneLine && !level.empty) {
    Put("\n");
    m_buffer.append(2 * m_levels.size(), ' ');
  }
  m_buffer.push_back(bracket);
}

void JsonWriter::BeginObject(bool oneLine) { Open('{', oneLine); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray(bool oneLine) { Open('[', oneLine); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  m_buffer.push_back('"');
  m_buffer.append(name);
  m_buffer.append("\": ");
  m_afterKey = true;
}

void JsonWriter::Null() {
  BeforeValue();
  Put("null");
}

void JsonWriter::Number(std::uint64_t number) {
  BeforeValue();
  Put(std::to_string(number));
}

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  Put(value ? "true" : "false");
}

bool JsonWriter::Text(std::string_view bytes) {
  BeforeValue();
  const bool valid = AppendEscaped(bytes, &m_buffer);
  if (m_buffer.size() >= kFlushSize) Flush();
  return valid;
}

void JsonWriter::TextMember(std::string_view name, std::string_view bytes) {
  Key(name);
  if (Text(bytes)) return;
  // The hex member follows the text member in the same object and holds the exact bytes.
  m_scratch.assign(name);
  m_scratch += "_hex";
  HexMember(m_scratch, bytes);
}

void JsonWriter::HexMember(std::string_view name, std::string_view bytes) {
  Key(name);
  // This call consumes the key flag, so the quoted hex follows the key without a separator.
  BeforeValue();
  m_buffer.push_back('"');
  AppendHex(bytes, &m_buffer);
  m_buffer.push_back('"');
  if (m_buffer.size() >= kFlushSize) Flush();
}

void JsonWriter::NumberMember(std::string_view name, std::uint64_t number) {
  Key(name);
  Number(number);
}

void JsonWriter::NullMember(std::string_view name) {
  Key(name);
  Null();
}

void JsonWriter::Finish() {
  Put("\n");
  Flush();
}

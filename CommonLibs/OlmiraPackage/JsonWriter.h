#pragma once
// Writes one JSON document into a report sink piece by piece, so a report of
// any size needs no more memory than one piece and a small buffer. The
// escaping of text is the JSON library's (nlohmann/json); this class only
// places the pieces, commas and line breaks.
//
// Text that is not valid UTF-8 is never dropped: a text member "<name>" then
// holds the text with each invalid sequence shown as U+FFFD (for people),
// and a member "<name>_hex" beside it holds the exact bytes in lower-case
// hexadecimal (for programs). A reader takes "<name>_hex" when it is there,
// else the UTF-8 bytes of "<name>"; so every text reads back byte for byte.
//
// Layout: the members of an object or array opened with `oneLine` false each
// start a line, indented by two blanks per level; a one-line container keeps
// itself and all it holds on one line.
//
// Thread-safety: an object belongs to the thread that writes the document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ReportSink;

class JsonWriter {
 public:
  explicit JsonWriter(ReportSink& sink);
  // Passes on what is still buffered (as Flush).
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(bool oneLine = false);
  void EndObject();
  void BeginArray(bool oneLine = false);
  void EndArray();

  // Inside an object: the name of the next member, then one value call.
  // REQUIRES: `name` is plain ASCII without quotes, backslashes or control
  // characters (the member names are this program's own constants).
  void Key(std::string_view name);

  void Null();
  void Number(std::uint64_t number);
  void Boolean(bool value);
  // `bytes` as a JSON text; false when they are not valid UTF-8 (then what
  // was written shows each invalid sequence as U+FFFD).
  bool Text(std::string_view bytes);

  // Members: "name": value. TextMember adds "name_hex" for text that is not
  // valid UTF-8 (see above); HexMember writes the bytes in hexadecimal.
  void TextMember(std::string_view name, std::string_view bytes);
  void HexMember(std::string_view name, std::string_view bytes);
  void NumberMember(std::string_view name, std::uint64_t number);
  void NullMember(std::string_view name);

  // Ends the document with a line feed and passes everything to the sink.
  void Finish();
  void Flush();

 private:
  struct Level {
    bool oneLine;
    bool empty;
  };
  void BeforeValue();
  void Open(char bracket, bool oneLine);
  void Close(char bracket);
  void Put(std::string_view text);

  ReportSink& m_sink;
  std::string m_buffer;
  std::vector<Level> m_levels;
  bool m_afterKey = false;
  std::string m_scratch;  // reused by Text
};

// Lower-case hexadecimal of `bytes`, two digits a byte.
std::string HexText(std::string_view bytes);
// The bytes of a hexadecimal text (either case); false for anything else.
bool BytesFromHex(std::string_view hex, std::string* bytes);

// Whether `bytes` are valid UTF-8 (as the JSON library judges them).
bool IsValidUtf8(std::string_view bytes);
// `bytes` as UTF-8 with each invalid sequence made U+FFFD.
std::string ReadableUtf8(std::string_view bytes);
// `bytes` as a quoted JSON text (invalid sequences made U+FFFD).
std::string QuotedText(std::string_view bytes);

#include "ReportReader.h"

#include <array>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "JsonReport.h"
#include "JsonWriter.h"
#include "Platform/Registry.h"

namespace {

using Json = nlohmann::json;

struct NamedType {
  const char* name;
  std::uint32_t type;
};
constexpr NamedType kNamedTypes[] = {
    {"REG_NONE", platform::REG_NONE},           {"REG_SZ", platform::REG_SZ},
    {"REG_EXPAND_SZ", platform::REG_EXPAND_SZ}, {"REG_BINARY", platform::REG_BINARY},
    {"REG_DWORD", platform::REG_DWORD},         {"REG_MULTI_SZ", platform::REG_MULTI_SZ},
};

// A report that breaks the layout: the message says what and where.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One member of an object that holds a single value (not a list or an
// object), or a nested container, known by its name only.
struct Member {
  enum class Kind { kText, kNumber, kNull, kOther, kList, kObject };
  std::string name;
  Kind kind = Kind::kOther;
  std::string text;
  std::uint64_t number = 0;
};

// The members of one object as the parser met them. The strings are reused
// from object to object, so reading a large report allocates little.
class Members {
 public:
  void Clear() { m_count = 0; }
  Member& Add(std::string& name, Member::Kind kind) {
    if (m_count == m_members.size()) m_members.emplace_back();
    Member& member = m_members[m_count++];
    member.name.swap(name);
    member.kind = kind;
    member.text.clear();
    return member;
  }
  const Member* Find(std::string_view name) const {
    for (std::size_t i = 0; i < m_count; ++i) {
      if (m_members[i].name == name) return &m_members[i];
    }
    return nullptr;
  }
  Member& Get(const std::string& name) {
    Member* member = const_cast<Member*>(Find(name));
    if (member == nullptr) throw LayoutError("member \"" + name + "\" is missing");
    return *member;
  }

 private:
  std::vector<Member> m_members;
  std::size_t m_count = 0;
};

// The readers below take the text out of the member: a member is read once,
// and its object is refilled by the next one.
std::string Hex(Members& object, const std::string& name) {
  const Member& hex = object.Get(name);
  std::string bytes;
  if (hex.kind != Member::Kind::kText || !BytesFromHex(hex.text, &bytes)) {
    throw LayoutError("member \"" + name + "\" is not hexadecimal text");
  }
  return bytes;
}

// A text member read back as bytes: "<name>_hex" when present.
std::string Text(Members& object, const std::string& name) {
  if (object.Find(name + "_hex") != nullptr) return Hex(object, name + "_hex");
  Member& text = object.Get(name);
  if (text.kind != Member::Kind::kText) throw LayoutError("member \"" + name + "\" is not a text");
  return std::move(text.text);
}

std::optional<std::string> OptionalText(Members& object, const std::string& name) {
  if (object.Get(name).kind == Member::Kind::kNull && object.Find(name + "_hex") == nullptr) return std::nullopt;
  return Text(object, name);
}

std::string TextOrNull(Members& object, const std::string& name) {
  return OptionalText(object, name).value_or(std::string());
}

std::uint32_t Unsigned32(const Member& number) {
  if (number.kind != Member::Kind::kNumber || number.number > std::numeric_limits<std::uint32_t>::max()) {
    throw LayoutError("member \"" + number.name + "\" is not a number from 0 to 4294967295");
  }
  return static_cast<std::uint32_t>(number.number);
}

void RequireList(Members& object, const std::string& name) {
  if (object.Get(name).kind != Member::Kind::kList) throw LayoutError("\"" + name + "\" is not a list");
}

ReportValue ValueOf(Members& object) {
  ReportValue value;
  if (object.Find("unreadable") != nullptr) {
    value.unreadable = true;
    value.index = Unsigned32(object.Get("index"));
    return value;
  }
  value.name = Text(object, "name");
  const Member& type = object.Get("type");
  if (type.kind == Member::Kind::kText) {
    if (!RegistryTypeFromName(type.text, &value.type)) {
      throw LayoutError("unknown value type \"" + type.text + "\"");
    }
  } else {
    value.type = Unsigned32(type);
  }
  if (object.Find("data_hex") != nullptr) {
    value.data = Hex(object, "data_hex");
    return value;
  }
  Member& data = object.Get("data");
  if (data.kind == Member::Kind::kText) {
    value.data = std::move(data.text);
    value.data.push_back('\0');  // the text's closing zero, left out of the report
  } else {
    const std::uint32_t number = Unsigned32(data);
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<char>((number >> shift) & 0xff));
  }
  return value;
}

// Follows the parser's events through the document. Each object open on the
// way down is a frame holding its members; when an object closes, where it
// stands (the names of the frames above it) tells which record it was:
//   installed_files / files / [i]              a file
//   base_ini / entries / [i]                   an INI entry
//   registry / <root> / [i]                    a key, whose values are
//   registry / <root> / [i] / values / [j]     collected as they close.
// Each record is handed over as it closes, and nothing of it is kept.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  static constexpr std::size_t kMaxDepth = 64;

  Reader(ReportRecordHandler& handler, ReportHeader* header) : m_handler(handler), m_header(header) {}

  bool null() override { return Scalar(Member::Kind::kNull); }
  bool boolean(bool) override { return Scalar(Member::Kind::kOther); }
  bool number_integer(number_integer_t) override { return Scalar(Member::Kind::kOther); }
  bool number_unsigned(number_unsigned_t number) override {
    if (Member* member = ScalarMember(Member::Kind::kNumber)) member->number = number;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(Member::Kind::kOther); }
  bool string(string_t& text) override {
    if (Member* member = ScalarMember(Member::Kind::kText)) member->text.swap(text);
    return true;
  }
  bool binary(binary_t&) override { return Scalar(Member::Kind::kOther); }
  bool key(string_t& name) override {
    m_key.swap(name);
    return true;
  }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_array() override { return Close(); }
  bool end_object() override {
    const std::size_t depth = m_depth - 1;
    Frame& frame = m_frames[depth];
    try {
      if (depth == 3 && At(1, "installed_files") && At(2, "files")) {
        ReportFile file;
        file.name = Text(frame.members, "name");
        file.productVersion = OptionalText(frame.members, "product_version");
        file.modified = TextOrNull(frame.members, "modified");
        m_handler.OnFile(std::move(file));
      } else if (depth == 3 && At(1, "base_ini") && At(2, "entries")) {
        m_handler.OnIniEntry(ReportIniEntry{Text(frame.members, "key"), Text(frame.members, "value")});
      } else if (depth == 5 && InKeyList() && At(4, "values")) {
        m_record.values.push_back(ValueOf(frame.members));
      } else if (depth == 3 && InKeyList()) {
        m_record.path = Text(frame.members, "path");
        m_record.lastWrite = TextOrNull(frame.members, "last_write");
        RequireList(frame.members, "values");
        m_handler.OnKey(RootOf(), std::move(m_record));
        // What a handler did not take keeps its room for the next key.
        m_record.values.clear();
        ++m_keys[static_cast<int>(RootOf())];
      } else if (depth == 1) {
        FinishSection(frame);
      } else if (depth == 0) {
        FinishDocument(frame.members);
      }
    } catch (const LayoutError& error) {
      throw LayoutError(Where(depth) + error.what());
    }
    return Close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    m_parseError = error.what();
    return false;
  }

  const std::string& parseError() const { return m_parseError; }
  bool complete() const { return m_complete; }

 private:
  struct Frame {
    bool list = false;
    std::string name;  // its name in the object above; empty in a list
    Members members;
  };

  // The frame at `depth` is the member `name` of the one above it.
  bool At(std::size_t depth, std::string_view name) const { return m_frames[depth].name == name; }
  bool InKeyList() const {
    return At(1, "registry") && (At(2, kRegistryRootNames[0]) || At(2, kRegistryRootNames[1])) && m_frames[2].list;
  }
  RegistryRoot RootOf() const {
    return At(2, kRegistryRootNames[0]) ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
  }

  std::string Where(std::size_t depth) const {
    std::string where;
    for (std::size_t i = 1; i <= std::min<std::size_t>(depth, 2); ++i) where += m_frames[i].name + " ";
    if (depth >= 3 && InKeyList()) where += "key " + std::to_string(m_keys[static_cast<int>(RootOf())] + 1) + " ";
    if (!where.empty()) where.back() = ':';
    return where.empty() ? where : where + " ";
  }

  Member* ScalarMember(Member::Kind kind) {
    if (m_depth == 0 || m_frames[m_depth - 1].list) return nullptr;  // list items are not members
    return &m_frames[m_depth - 1].members.Add(m_key, kind);
  }
  bool Scalar(Member::Kind kind) {
    ScalarMember(kind);
    return true;
  }

  bool Open(bool list) {
    // A report is six levels deep; a document nested far deeper is no
    // report, and is not followed down.
    if (m_depth == kMaxDepth) throw LayoutError("nested more than " + std::to_string(kMaxDepth) + " levels deep");
    // The container is also a member of the object above, known by its kind.
    std::string name;
    if (m_depth > 0 && !m_frames[m_depth - 1].list) {
      name = m_key;
      m_frames[m_depth - 1].members.Add(m_key, list ? Member::Kind::kList : Member::Kind::kObject);
    }
    if (m_depth == m_frames.size()) m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.list = list;
    frame.name.swap(name);
    frame.members.Clear();
    return true;
  }
  bool Close() {
    --m_depth;
    return true;
  }

  void FinishSection(Frame& frame) {
    if (frame.name == "machine") {
      m_header->hostName = Text(frame.members, "host_name");
      m_header->os = Text(frame.members, "os");
    } else if (frame.name == "installed_files") {
      m_header->folder = Text(frame.members, "folder");
      RequireList(frame.members, "files");
    } else if (frame.name == "base_ini") {
      m_header->iniPath = Text(frame.members, "path");
      RequireList(frame.members, "entries");
    } else if (frame.name == "registry") {
      for (const char* root : kRegistryRootNames) RequireList(frame.members, root);
    }
  }

  void FinishDocument(Members& members) {
    const Member& format = members.Get("format");
    if (format.kind != Member::Kind::kText || format.text != "olmira-package-report") {
      throw LayoutError("\"format\" is not \"olmira-package-report\"");
    }
    const std::uint32_t version = Unsigned32(members.Get("schema_version"));
    if (version != kJsonReportSchemaVersion) {
      throw LayoutError("schema version " + std::to_string(version) + " is not one this program reads (" +
                        std::to_string(kJsonReportSchemaVersion) + ")");
    }
    m_header->time = Text(members, "time");
    // Each section must have been an object (a member of another kind was not read as one).
    for (const char* section : {"machine", "installed_files", "base_ini", "registry"}) {
      if (members.Get(section).kind != Member::Kind::kObject)
        throw LayoutError("\"" + std::string(section) + "\" is not an object");
    }
    m_complete = true;
  }

  ReportRecordHandler& m_handler;
  ReportHeader* m_header;
  std::vector<Frame> m_frames;
  std::size_t m_depth = 0;
  std::string m_key;
  ReportKey m_record;  // the key being read, with the values read so far
  std::array<std::size_t, 2> m_keys{};
  bool m_complete = false;
  std::string m_parseError;
};

// Reads a C stream in large blocks for the parser, which otherwise asks for
// it one character at a time (one locked getc each).
class BlockReader {
 public:
  explicit BlockReader(std::FILE* stream) : m_stream(stream), m_block(kBlockSize) {}
  // The character at the cursor; false at the end of the stream.
  bool Fill() {
    if (m_next < m_size) return true;
    m_size = std::fread(m_block.data(), 1, m_block.size(), m_stream);
    m_next = 0;
    return m_size > 0;
  }
  char Peek() const { return m_block[m_next]; }
  void Advance() { ++m_next; }

 private:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  std::FILE* m_stream;
  std::vector<char> m_block;
  std::size_t m_size = 0;
  std::size_t m_next = 0;
};

// An input iterator over a BlockReader; the default one is the end.
class BlockIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  BlockIterator() = default;
  explicit BlockIterator(BlockReader* reader) : m_reader(reader) { Settle(); }
  char operator*() const { return m_reader->Peek(); }
  BlockIterator& operator++() {
    m_reader->Advance();
    Settle();
    return *this;
  }
  bool operator==(const BlockIterator& other) const { return m_reader == other.m_reader; }
  bool operator!=(const BlockIterator& other) const { return m_reader != other.m_reader; }

 private:
  void Settle() {
    if (m_reader != nullptr && !m_reader->Fill()) m_reader = nullptr;
  }
  BlockReader* m_reader = nullptr;
};

// The library's message without its "[json.exception.parse_error.101] " tag.
std::string WithoutTag(const char* message) {
  const std::string_view text(message);
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) return std::string(text.substr(end + 2));
  }
  return std::string(text);
}

}  // namespace

const char* KnownRegistryTypeName(std::uint32_t type) {
  for (const NamedType& named : kNamedTypes) {
    if (named.type == type) return named.name;
  }
  return nullptr;
}

bool RegistryTypeFromName(const std::string& name, std::uint32_t* type) {
  for (const NamedType& named : kNamedTypes) {
    if (name == named.name) {
      *type = named.type;
      return true;
    }
  }
  return false;
}

bool ReadPackageReport(std::FILE* stream, ReportRecordHandler& handler, ReportHeader* header, std::string* problem) {
  Reader reader(handler, header);
  try {
    BlockReader blocks(stream);
    if (!Json::sax_parse(BlockIterator(&blocks), BlockIterator(), &reader)) {
      *problem = "not valid JSON: " + WithoutTag(reader.parseError().c_str());
      return false;
    }
    if (!reader.complete()) throw LayoutError("expected an object holding \"format\"");
    return true;
  } catch (const LayoutError& error) {
    *problem = std::string("not a package report: ") + error.what();
  }
  return false;
}

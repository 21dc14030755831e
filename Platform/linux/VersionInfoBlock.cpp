// Walking a VS_VERSIONINFO resource and answering queries from the block made
// of it.
//
// A node of the resource: wLength, wValueLength, wType (16 bits each), the
// key (zero-terminated UTF-16LE), padding to 4 bytes, the value, padding to 4
// bytes, the children. Padding counts from the start of the resource. The
// walk has a fixed depth (root, StringFileInfo or VarFileInfo, StringTable or
// Var, String) and each step over a sibling moves forward by at least 8 bytes,
// so every input ends the walk.
//
// The block (all numbers 32-bit, native order, offsets from the block start):
//   header:        magic "OVB1", block size, translation present (0/1),
//                  translation offset, translation length in bytes,
//                  table count, offset of the table records,
//                  offset of the string records
//   translation:   the raw "Translation" bytes, at a 4-byte boundary
//   table records: key offset, key length, first string record, string count
//   string records: name offset, name length, value offset,
//                  value length in bytes with the zero
//   texts:         UTF-8, each zero-terminated

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Platform/VersionInfo.h"
#include "Platform/linux/VersionInfoInternal.h"

namespace platform::versioninfo {
namespace {

constexpr std::size_t kNodeHeaderSize = 6;
constexpr std::uint32_t kMagic = 0x3142564F;  // "OVB1"
constexpr std::size_t kHeaderFields = 8;
constexpr std::size_t kHeaderSize = kHeaderFields * 4;
constexpr std::size_t kRecordSize = 16;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::size_t AlignUp4(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

// One node of the resource, located and bounded inside its parent.
struct Node {
  std::size_t end = 0;  // one past its last byte
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::span<const std::uint8_t> key;  // UTF-16LE units without the zero
  std::size_t valueStart = 0;
};

// Parses the node at `start`, which must end by `limit`. False when its
// length is shorter than a header, runs past `limit`, or its key has no zero.
bool ParseNode(std::span<const std::uint8_t> data, std::size_t start, std::size_t limit, Node* node) {
  if (start > limit || limit - start < kNodeHeaderSize) return false;
  const std::size_t length = Le16(data.data() + start);
  if (length < kNodeHeaderSize || length > limit - start) return false;
  node->end = start + length;
  node->valueLength = Le16(data.data() + start + 2);
  node->type = Le16(data.data() + start + 4);
  std::size_t unit = start + kNodeHeaderSize;
  while (unit + 2 <= node->end && Le16(data.data() + unit) != 0) unit += 2;
  if (unit + 2 > node->end) return false;
  node->key = data.subspan(start + kNodeHeaderSize, unit - (start + kNodeHeaderSize));
  node->valueStart = std::min(AlignUp4(unit + 2), node->end);
  return true;
}

// Whether a node's UTF-16 key equals an ASCII text.
bool KeyIs(const Node& node, std::string_view text) {
  if (node.key.size() != text.size() * 2) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (node.key[2 * i] != static_cast<std::uint8_t>(text[i]) || node.key[2 * i + 1] != 0) return false;
  }
  return true;
}

// Calls `visit` for each child that lies within the node, from `first` on.
template <typename Visit>
void ForEachChild(std::span<const std::uint8_t> data, const Node& parent, std::size_t first, Visit visit) {
  std::size_t position = AlignUp4(first);
  Node child;
  while (position < parent.end && ParseNode(data, position, parent.end, &child)) {
    visit(child);
    position = AlignUp4(child.end);
  }
}

// Where the children of a node begin: after its value. A text value's length
// counts 16-bit units, a binary value's bytes.
std::size_t ChildrenStart(const Node& node) {
  const std::size_t valueBytes = node.type == 1 ? std::size_t{node.valueLength} * 2 : node.valueLength;
  return std::min(node.valueStart + valueBytes, node.end);
}

// The block's parts while the resource is walked: records and the text area
// grow side by side and are put together at the end. Kept per thread, so a
// walk reuses the memory of the previous one.
struct Builder {
  struct TableRecord {
    std::size_t key, keyLength, firstString, stringCount;
  };
  struct StringRecord {
    std::size_t name, nameLength, value, valueLength;
  };

  bool hasTranslation = false;
  std::span<const std::uint8_t> translation;
  std::vector<TableRecord> tables;
  std::vector<StringRecord> strings;
  std::string texts;  // zero-terminated UTF-8 texts, offsets relative to its start

  void Clear() {
    hasTranslation = false;
    translation = {};
    tables.clear();
    strings.clear();
    texts.clear();
  }

  // Adds a text, returns its offset; *length receives its length without the zero.
  std::size_t AddText(std::span<const std::uint8_t> utf16, std::size_t* length) {
    const std::size_t at = texts.size();
    AppendUtf8FromUtf16Le(utf16, &texts);
    *length = texts.size() - at;
    texts.push_back('\0');
    return at;
  }
};

// A String's value: its units up to the first zero or the node's end.
std::span<const std::uint8_t> StringValue(std::span<const std::uint8_t> data, const Node& node) {
  if (node.valueLength == 0) return {};
  std::size_t unit = node.valueStart;
  while (unit + 2 <= node.end && Le16(data.data() + unit) != 0) unit += 2;
  return data.subspan(node.valueStart, unit - node.valueStart);
}

void ReadStringFileInfo(std::span<const std::uint8_t> data, const Node& info, Builder* builder) {
  ForEachChild(data, info, ChildrenStart(info), [&](const Node& tableNode) {
    Builder::TableRecord table{};
    table.key = builder->AddText(tableNode.key, &table.keyLength);
    table.firstString = builder->strings.size();
    ForEachChild(data, tableNode, ChildrenStart(tableNode), [&](const Node& stringNode) {
      Builder::StringRecord record{};
      record.name = builder->AddText(stringNode.key, &record.nameLength);
      record.value = builder->AddText(StringValue(data, stringNode), &record.valueLength);
      ++record.valueLength;  // with the zero
      builder->strings.push_back(record);
    });
    table.stringCount = builder->strings.size() - table.firstString;
    builder->tables.push_back(table);
  });
}

void ReadVarFileInfo(std::span<const std::uint8_t> data, const Node& info, Builder* builder) {
  ForEachChild(data, info, ChildrenStart(info), [&](const Node& var) {
    if (builder->hasTranslation || !KeyIs(var, "Translation")) return;
    builder->hasTranslation = true;
    const std::size_t available = var.end - var.valueStart;
    builder->translation = data.subspan(var.valueStart, std::min<std::size_t>(var.valueLength, available));
  });
}

void Put32(std::uint8_t* block, std::size_t offset, std::size_t value) {
  const auto field = static_cast<std::uint32_t>(value);
  std::memcpy(block + offset, &field, sizeof field);
}

std::uint32_t Get32(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t field = 0;
  std::memcpy(&field, block + offset, sizeof field);
  return field;
}

// Puts the block together (see the layout above).
void WriteBlock(const Builder& builder, std::vector<std::uint8_t>* block) {
  const std::size_t translationOffset = kHeaderSize;
  const std::size_t tablesOffset = AlignUp4(translationOffset + builder.translation.size());
  const std::size_t stringsOffset = tablesOffset + builder.tables.size() * kRecordSize;
  const std::size_t textsOffset = stringsOffset + builder.strings.size() * kRecordSize;
  const std::size_t total = textsOffset + builder.texts.size();

  block->resize(total);
  std::uint8_t* out = block->data();
  std::memset(out, 0, textsOffset);
  Put32(out, 0, kMagic);
  Put32(out, 4, total);
  Put32(out, 8, builder.hasTranslation ? 1 : 0);
  Put32(out, 12, translationOffset);
  Put32(out, 16, builder.translation.size());
  Put32(out, 20, builder.tables.size());
  Put32(out, 24, tablesOffset);
  Put32(out, 28, stringsOffset);
  if (!builder.translation.empty()) {
    std::memcpy(out + translationOffset, builder.translation.data(), builder.translation.size());
  }
  std::size_t at = tablesOffset;
  for (const Builder::TableRecord& table : builder.tables) {
    Put32(out, at, textsOffset + table.key);
    Put32(out, at + 4, table.keyLength);
    Put32(out, at + 8, table.firstString);
    Put32(out, at + 12, table.stringCount);
    at += kRecordSize;
  }
  for (const Builder::StringRecord& string : builder.strings) {
    Put32(out, at, textsOffset + string.name);
    Put32(out, at + 4, string.nameLength);
    Put32(out, at + 8, textsOffset + string.value);
    Put32(out, at + 12, string.valueLength);
    at += kRecordSize;
  }
  if (!builder.texts.empty()) std::memcpy(out + textsOffset, builder.texts.data(), builder.texts.size());
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Splits a query path at its backslashes; empty parts are dropped. Returns
// false when it has more parts than `parts` holds.
template <std::size_t N>
bool SplitQuery(std::string_view query, std::string_view (&parts)[N], std::size_t* count) {
  *count = 0;
  std::size_t position = 0;
  while (position < query.size()) {
    const std::size_t next = std::min(query.find('\\', position), query.size());
    if (next > position) {
      if (*count == N) return false;
      parts[(*count)++] = query.substr(position, next - position);
    }
    position = next + 1;
  }
  return true;
}

std::string_view TextAt(const std::uint8_t* block, std::size_t record) {
  return {reinterpret_cast<const char*>(block + Get32(block, record)), Get32(block, record + 4)};
}

}  // namespace

bool BuildVersionBlock(std::span<const std::uint8_t> resource, std::vector<std::uint8_t>* block) {
  const std::span<const std::uint8_t> data = resource.first(std::min(resource.size(), kMaxResourceSize));
  Node root;
  if (!ParseNode(data, 0, data.size(), &root) || !KeyIs(root, "VS_VERSION_INFO")) return false;

  thread_local Builder builder;
  builder.Clear();
  // The root's value is the fixed file information, always binary.
  const std::size_t first = std::min(root.valueStart + root.valueLength, root.end);
  ForEachChild(data, root, first, [&](const Node& child) {
    if (KeyIs(child, "StringFileInfo")) {
      ReadStringFileInfo(data, child, &builder);
    } else if (KeyIs(child, "VarFileInfo")) {
      ReadVarFileInfo(data, child, &builder);
    }
  });
  WriteBlock(builder, block);
  return true;
}

}  // namespace platform::versioninfo

namespace platform {

bool VerQueryValue(const void* block, const char* subBlock, const void** value, std::uint32_t* length) {
  using versioninfo::Get32;
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  if (Get32(bytes, 0) != versioninfo::kMagic) return false;

  std::string_view parts[3];
  std::size_t count = 0;
  if (!versioninfo::SplitQuery(subBlock, parts, &count)) return false;

  if (count == 2 && versioninfo::EqualsIgnoringCase(parts[0], "VarFileInfo") &&
      versioninfo::EqualsIgnoringCase(parts[1], "Translation")) {
    if (Get32(bytes, 8) == 0) return false;
    *value = bytes + Get32(bytes, 12);
    *length = Get32(bytes, 16);
    return true;
  }
  if (count != 3 || !versioninfo::EqualsIgnoringCase(parts[0], "StringFileInfo")) return false;

  const std::uint32_t tableCount = Get32(bytes, 20);
  const std::size_t tables = Get32(bytes, 24);
  const std::size_t strings = Get32(bytes, 28);
  for (std::uint32_t t = 0; t < tableCount; ++t) {
    const std::size_t table = tables + t * versioninfo::kRecordSize;
    if (!versioninfo::EqualsIgnoringCase(versioninfo::TextAt(bytes, table), parts[1])) continue;
    const std::uint32_t firstString = Get32(bytes, table + 8);
    const std::uint32_t stringCount = Get32(bytes, table + 12);
    for (std::uint32_t s = 0; s < stringCount; ++s) {
      const std::size_t record = strings + (std::size_t{firstString} + s) * versioninfo::kRecordSize;
      if (!versioninfo::EqualsIgnoringCase(versioninfo::TextAt(bytes, record), parts[2])) continue;
      *value = bytes + Get32(bytes, record + 8);
      *length = Get32(bytes, record + 12);
      return true;
    }
    return false;  // the first table of that key decides
  }
  return false;
}

}  // namespace platform

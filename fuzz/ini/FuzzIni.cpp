// libFuzzer target over the INI parser, reader and editor, all in memory.
//
// The input gives a buffer capacity, a section, a key and a value (each a
// line), the rest is the file's text. The target reads the section list, each
// section's key list and every key with that capacity, then sets (or removes)
// the key and checks the edit: the new text reads back the value written, and
// every other entry reads as before.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/IniInternal.h"

namespace {

using platform::ini::EditDocument;
using platform::ini::EditResult;
using platform::ini::IniDocument;
using platform::ini::ReadFromDocument;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Reads with an exactly sized heap buffer, so that a write past the capacity
// is caught by the address sanitizer.
std::string ReadWith(const IniDocument& document, const char* section, const char* key, std::uint32_t capacity,
                     bool list) {
  std::vector<char> buffer(capacity == 0 ? 1 : capacity);
  const std::uint32_t result = ReadFromDocument(&document, section, key, "dflt", buffer.data(), capacity);
  if (capacity == 0) {
    Check(result == 0, "no buffer, no result");
    return std::string();
  }
  if (list) {
    Check(capacity < 2 ? result == 0 : result <= capacity - 2, "list result within the buffer");
    Check(buffer[result] == '\0' && (capacity < 2 || buffer[result + 1] == '\0'), "list closed by two zeros");
  } else {
    Check(result < capacity && buffer[result] == '\0', "value closed by a zero");
  }
  return std::string(buffer.data(), result);
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t zero = list.find('\0', at);
    names.push_back(list.substr(at, zero - at));
    if (zero == std::string::npos) break;
    at = zero + 1;
  }
  return names;
}

// Every visible entry: section -> key -> value, as read through the reader.
using Entries = std::map<std::string, std::map<std::string, std::string>>;

// Names compared without case, as the reader does.
std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

Entries AllEntries(const IniDocument& document) {
  // Room for any list or value of the text, and for the default.
  const auto kLarge = static_cast<std::uint32_t>(document.text().size() + 8);
  Entries entries;
  std::vector<std::string> sections = SplitList(ReadWith(document, nullptr, nullptr, kLarge, true));
  sections.push_back("");  // the nameless part
  for (const std::string& section : sections) {
    if (section.find('\0') != std::string::npos) continue;
    auto& keys = entries[Folded(section)];
    for (const std::string& key : SplitList(ReadWith(document, section.c_str(), nullptr, kLarge, true))) {
      keys[Folded(key)] = ReadWith(document, section.c_str(), key.c_str(), kLarge, false);
    }
  }
  return entries;
}

std::optional<std::string> TakeLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string line(input.substr(0, end));
  input.remove_prefix(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint32_t capacity = static_cast<unsigned char>(input[0]) % 48;
  const char mode = input[1];
  input.remove_prefix(2);
  const std::optional<std::string> section = TakeLine(input);
  const std::optional<std::string> key = TakeLine(input);
  std::optional<std::string> value = TakeLine(input);
  if (!section || !key || !value) return 0;
  for (char& c : *value) {
    if (c == '\x01') c = '\r';  // lets the value carry a CR
  }

  const IniDocument document{std::string(input)};

  // Every read, with the small capacity.
  ReadWith(document, nullptr, nullptr, capacity, true);
  const Entries before = AllEntries(document);
  for (const auto& [sectionName, keys] : before) {
    ReadWith(document, sectionName.c_str(), nullptr, capacity, true);
    for (const auto& [keyName, keyValue] : keys) {
      const std::string cut = ReadWith(document, sectionName.c_str(), keyName.c_str(), capacity, false);
      Check(capacity == 0 || keyValue.compare(0, cut.size(), cut) == 0, "a cut value is the value's start");
    }
  }

  // One edit: set (mode even), remove the key (mode % 4 == 1) or the section.
  const char* keyArgument = (mode & 3) == 3 ? nullptr : key->c_str();
  const char* textArgument = (mode & 1) == 0 ? value->c_str() : nullptr;
  std::string edited;
  const EditResult result = EditDocument(&document, section->c_str(), keyArgument, textArgument, &edited);
  if (result == EditResult::Refused) return 0;
  if (section->find('\0') != std::string::npos || key->find('\0') != std::string::npos ||
      value->find('\0') != std::string::npos || input.find('\0') != std::string_view::npos) {
    // A C string ends at its zero, and a name with a zero byte splits in a
    // zero-separated list: the entries seen are not the bytes given.
    return 0;
  }

  const IniDocument after{result == EditResult::Changed ? edited : std::string(input)};
  Entries expected = before;
  const std::string foldedSection = Folded(std::string(platform::ini::TrimBlanks(*section)));
  const std::string foldedKey = Folded(std::string(platform::ini::TrimBlanks(*key)));
  if (keyArgument == nullptr) {
    expected.erase(foldedSection);
  } else if (textArgument == nullptr) {
    if (auto found = expected.find(foldedSection); found != expected.end()) found->second.erase(foldedKey);
  } else {
    expected[foldedSection][foldedKey] = *value;
  }
  Entries actual = AllEntries(after);
  // Sections without keys are not told apart from missing ones.
  std::erase_if(expected, [](const auto& entry) { return entry.second.empty(); });
  std::erase_if(actual, [](const auto& entry) { return entry.second.empty(); });
  Check(actual == expected, "the edit changes exactly its own entry");

  if (result == EditResult::Changed && textArgument != nullptr) {
    // A set only adds: every line of the old text is still there, and one
    // (new key), two or three (new section) lines more, or none (in place).
    const std::size_t grown = after.lines().size() - document.lines().size();
    Check(after.lines().size() >= document.lines().size() && grown <= 3, "a set adds at most three lines");
  }
  return 0;
}

// Writing many keys of one section at once: the same file as one write per
// key, made in one pass over the file and replaced once.

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Ini.h"
#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform {
namespace ini {
namespace {

// A piece of the old text replaced by new bytes (an insertion when empty).
struct Splice {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string bytes;
};

std::string ApplySplices(const std::string& text, std::vector<Splice> splices) {
  // Insertions sit at line starts and replacements inside values: they never
  // overlap, and at one offset the insertion comes first.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  for (const Splice& splice : splices) {
    out.append(text, kept, splice.begin - kept);
    out.append(splice.bytes);
    kept = splice.end;
  }
  out.append(text, kept, std::string::npos);
  return out;
}

// A key that the section does not hold yet: written with the spelling of its
// first entry and the text of its last.
struct NewKey {
  std::string_view name;
  std::string_view text;
};

// The lines of the new keys, placed as one write per key would place them:
// the first where SetKey puts a new key (or a new section at the end), each
// later one right after the one before, all ending like the first.
Splice NewKeysSplice(const IniDocument& document, const IniSection* section, std::string_view sectionName,
                     const std::vector<NewKey>& keys) {
  const std::string& text = document.text();
  const std::string_view lineBreak = document.lineBreak();
  std::string_view ownBreak = lineBreak;
  Splice splice;
  splice.begin = splice.end = text.size();
  if (section == nullptr) {
    if (!document.lines().empty()) {
      const IniLine& last = document.lines().back();
      if (last.next == last.end) {
        splice.bytes.append(lineBreak);
      } else {
        ownBreak = std::string_view(text).substr(last.end, last.next - last.end);
      }
      if (last.kind != LineKind::Blank) splice.bytes.append(ownBreak);
    }
    splice.bytes.append("[").append(sectionName).append("]").append(ownBreak);
  } else {
    const std::size_t anchor = section->lastKeyLine != kNoLine ? section->lastKeyLine : section->headerLine;
    splice.begin = splice.end = document.bomLength();
    if (anchor != kNoLine) {
      const IniLine& line = document.lines()[anchor];
      splice.begin = splice.end = line.next;
      if (line.next == line.end) {
        splice.bytes.append(lineBreak);
      } else {
        ownBreak = std::string_view(text).substr(line.end, line.next - line.end);
      }
    }
  }
  for (const NewKey& key : keys) {
    splice.bytes.append(key.name).append("=").append(EncodeValue(key.text)).append(ownBreak);
  }
  return splice;
}

}  // namespace

EditResult SetKeys(const IniDocument* document, const char* section, std::span<const ProfileEntry> entries,
                   std::string* edited, std::size_t* refused) {
  *refused = 0;
  if (section == nullptr) return EditResult::Refused;
  const std::string_view sectionName = TrimBlanks(section);
  if (!SectionNameAllowed(sectionName)) return EditResult::Refused;
  const IniDocument empty{std::string()};
  const IniDocument& current = document == nullptr ? empty : *document;
  const IniSection* target = current.FindSection(sectionName);

  // Keys the section holds: the text each has after the entries so far
  // (nullopt while it still reads as in the file).
  std::unordered_map<std::size_t, std::optional<std::string_view>> existing;
  std::vector<NewKey> added;
  std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> addedIndex;
  for (const ProfileEntry& entry : entries) {
    const std::string_view key = entry.key != nullptr ? TrimBlanks(entry.key) : std::string_view();
    if (entry.key == nullptr || entry.text == nullptr || !KeyNameAllowed(key) || HasLineBreak(entry.text)) {
      ++*refused;
      continue;
    }
    const std::string_view text(entry.text);
    const IniLine* line = target != nullptr ? current.FindKey(*target, key) : nullptr;
    if (line != nullptr) {
      const std::size_t index = static_cast<std::size_t>(line - current.lines().data());
      auto [slot, inserted] = existing.try_emplace(index);
      const std::string_view now = slot->second ? *slot->second : current.Value(*line);
      if (now != text) slot->second = text;  // a write of what it holds changes nothing
      continue;
    }
    if (const auto found = addedIndex.find(key); found != addedIndex.end()) {
      added[found->second].text = text;
    } else {
      addedIndex.emplace(key, added.size());
      added.push_back({key, text});
    }
  }

  std::vector<Splice> splices;
  for (const auto& [index, text] : existing) {
    if (!text) continue;
    const IniLine& line = current.lines()[index];
    splices.push_back({line.valueBegin, line.valueEnd, EncodeValue(*text)});
  }
  if (!added.empty()) splices.push_back(NewKeysSplice(current, target, sectionName, added));
  if (splices.empty()) return EditResult::Unchanged;
  *edited = ApplySplices(current.text(), std::move(splices));
  return EditResult::Changed;
}

}  // namespace ini

bool WritePrivateProfileStrings(const char* section, std::span<const ProfileEntry> entries, const char* filePath) {
  std::size_t refused = 0;
  const bool written = ini::RewriteFile(filePath, [&](const ini::IniDocument* document, std::string* edited) {
    return ini::SetKeys(document, section, entries, edited, &refused);
  });
  if (refused > 0) {
    OLMIRA_TRACE("Refused %zu INI entries for '%s': a name or value would break the file\n", refused, filePath);
  }
  return written;
}

}  // namespace platform

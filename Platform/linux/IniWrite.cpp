// Writing INI files: one key set or removed, or one section removed, with
// every other line of the file kept byte for byte, then the file replaced
// atomically.

#include <functional>
#include <string>

#include "Platform/Ini.h"
#include "Platform/Trace.h"
#include "Platform/linux/IniInternal.h"

namespace platform {
namespace ini {

// The value as written: in double quotes when reading would otherwise change
// it (blanks at either end are trimmed, one pair of enclosing quotes removed).
std::string EncodeValue(std::string_view text) {
  const bool quote = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) ||
                                       (text.size() >= 2 && text.front() == text.back() &&
                                        (text.front() == '"' || text.front() == '\'')));
  return quote ? "\"" + std::string(text) + "\"" : std::string(text);
}

namespace {

// The text without the given lines (indexes in ascending order).
std::string WithoutLines(const IniDocument& document, const std::vector<std::size_t>& lines) {
  const std::string& text = document.text();
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  for (const std::size_t index : lines) {
    const IniLine& line = document.lines()[index];
    out.append(text, kept, line.begin - kept);
    kept = line.next;
  }
  out.append(text, kept, std::string::npos);
  return out;
}

EditResult RemoveSection(const IniDocument& document, std::string_view name, std::string* edited) {
  std::vector<std::size_t> doomed;
  for (const IniSection& section : document.sections()) {
    if (!NamesEqual(section.name, name)) continue;
    if (section.headerLine == kNoLine) {
      // The nameless part has no header: only its keys go; comments stay.
      for (std::size_t i = section.firstLine; i < section.endLine; ++i) {
        if (document.lines()[i].kind == LineKind::Key) doomed.push_back(i);
      }
      continue;
    }
    // The header through the last key, and the blank lines right after it;
    // comments further down may belong to the next section.
    std::size_t last = section.lastKeyLine == kNoLine ? section.headerLine : section.lastKeyLine;
    while (last + 1 < section.endLine && document.lines()[last + 1].kind == LineKind::Blank) ++last;
    for (std::size_t i = section.firstLine; i <= last; ++i) doomed.push_back(i);
  }
  if (doomed.empty()) return EditResult::Unchanged;
  *edited = WithoutLines(document, doomed);
  return EditResult::Changed;
}

EditResult RemoveKey(const IniDocument& document, std::string_view sectionName, std::string_view key,
                     std::string* edited) {
  const IniSection* section = document.FindSection(sectionName);
  if (section == nullptr) return EditResult::Unchanged;
  // Every occurrence: a later one would otherwise come to light.
  std::vector<std::size_t> doomed;
  for (std::size_t i = section->firstLine; i < section->endLine; ++i) {
    const IniLine& line = document.lines()[i];
    if (line.kind == LineKind::Key && NamesEqual(document.Name(line), key)) doomed.push_back(i);
  }
  if (doomed.empty()) return EditResult::Unchanged;
  *edited = WithoutLines(document, doomed);
  return EditResult::Changed;
}

EditResult SetKey(const IniDocument& document, std::string_view sectionName, std::string_view key,
                  std::string_view value, std::string* edited) {
  const std::string& text = document.text();
  const std::string_view lineBreak = document.lineBreak();
  const std::string newLine = std::string(key) + "=" + EncodeValue(value);
  const IniSection* section = document.FindSection(sectionName);

  if (section == nullptr) {
    // A new section at the end, one blank line apart from what stands before,
    // its lines ending like the file's last line.
    *edited = text;
    std::string_view ownBreak = lineBreak;
    if (!document.lines().empty()) {
      const IniLine& last = document.lines().back();
      if (last.next == last.end) {
        edited->append(lineBreak);
      } else {
        ownBreak = std::string_view(text).substr(last.end, last.next - last.end);
      }
      if (last.kind != LineKind::Blank) edited->append(ownBreak);
    }
    edited->append("[").append(sectionName).append("]").append(ownBreak);
    edited->append(newLine).append(ownBreak);
    return EditResult::Changed;
  }

  if (const IniLine* line = document.FindKey(*section, key)) {
    // In place: the key's spelling and everything around the value stay.
    if (document.Value(*line) == value) return EditResult::Unchanged;
    *edited = text.substr(0, line->valueBegin) + EncodeValue(value) + text.substr(line->valueEnd);
    return EditResult::Changed;
  }

  // After the section's last key (so before its trailing blank lines and
  // comments), or right after its header when it has no key yet.
  // The new line ends like the line before it: with the file's first line
  // break, a CR could join a following LF into one break and swallow a line.
  const std::size_t anchor = section->lastKeyLine != kNoLine ? section->lastKeyLine : section->headerLine;
  std::size_t insertAt = document.bomLength();
  std::string_view ownBreak = lineBreak;
  std::string inserted;
  if (anchor != kNoLine) {
    const IniLine& line = document.lines()[anchor];
    insertAt = line.next;
    if (line.next == line.end) {
      inserted.append(lineBreak);  // the file's last line had no line break
    } else {
      ownBreak = std::string_view(text).substr(line.end, line.next - line.end);
    }
  }
  inserted.append(newLine).append(ownBreak);
  *edited = text;
  edited->insert(insertAt, inserted);
  return EditResult::Changed;
}

}  // namespace

EditResult EditDocument(const IniDocument* document, const char* section, const char* key, const char* text,
                        std::string* edited) {
  if (section == nullptr) return EditResult::Refused;
  const std::string_view sectionName = TrimBlanks(section);
  if (!SectionNameAllowed(sectionName)) return EditResult::Refused;
  const IniDocument empty{std::string()};
  const IniDocument& current = document == nullptr ? empty : *document;
  if (key == nullptr) return RemoveSection(current, sectionName, edited);

  const std::string_view keyName = TrimBlanks(key);
  if (!KeyNameAllowed(keyName)) return EditResult::Refused;
  if (text == nullptr) return RemoveKey(current, sectionName, keyName, edited);

  const std::string_view value(text);
  if (HasLineBreak(value)) return EditResult::Refused;
  return SetKey(current, sectionName, keyName, value, edited);
}

}  // namespace ini

namespace ini {

bool RewriteFile(const char* filePath, const std::function<EditResult(const IniDocument*, std::string*)>& edit) {
  OLMIRA_ASSERT(filePath != nullptr);
  if (filePath == nullptr || *filePath == '\0') return false;
  const std::string path = ResolveProfilePath(filePath);

  std::string content;
  FileIdentity identity;
  const ReadStatus status = ReadWholeFile(path, &content, &identity);
  if (status == ReadStatus::Failed) {
    OLMIRA_TRACE("Cannot read INI file '%s'\n", path.c_str());
    return false;
  }
  const IniDocument document(std::move(content));
  std::string edited;
  switch (edit(status == ReadStatus::Ok ? &document : nullptr, &edited)) {
    case EditResult::Refused:
      OLMIRA_TRACE("Refused INI entry for '%s': a name or value would break the file\n", path.c_str());
      return false;
    case EditResult::Unchanged:
      return true;
    case EditResult::Changed:
      break;
  }
  const bool written = ReplaceFileAtomically(path, edited);
  ForgetCachedFile(path);
  return written;
}

}  // namespace ini

bool WritePrivateProfileString(const char* section, const char* key, const char* text, const char* filePath) {
  return ini::RewriteFile(filePath, [&](const ini::IniDocument* document, std::string* edited) {
    return ini::EditDocument(document, section, key, text, edited);
  });
}

}  // namespace platform

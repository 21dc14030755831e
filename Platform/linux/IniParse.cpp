// Parsing an INI text into lines, sections and keys, with the byte positions
// that the writer needs to change one line and keep all others.

#include <utility>

#include "Platform/linux/IniInternal.h"

namespace platform::ini {
namespace {

// The UTF-8 byte order mark. Parse skips it, but all offsets still index the whole text, including
// these three bytes.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only ASCII letters fold, so bytes of multibyte UTF-8 characters must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Names that differ only in ASCII case are equal. A length mismatch rules them out before any byte
// is compared.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t NameHash::operator()(std::string_view name) const {
  // FNV-1a over the lower-cased bytes.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    // Lower-casing before mixing gives names that NamesEqual treats as equal the same hash.
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

// CR and LF are not blanks, because Parse treats them as line ends.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Every line and section offset points into m_text, so the text must stay unchanged after parsing.
IniDocument::IniDocument(std::string text) : m_text(std::move(text)) { Parse(); }

void IniDocument::Parse() {
  const std::string_view all(m_text);
  std::size_t pos = 0;
  if (all.starts_with(kByteOrderMark)) m_bomLength = pos = kByteOrderMark.size();

  // The part before the first header is the nameless section. It is always
  // registered first, so that a later "[]" header never takes its place.
  m_sections.emplace_back();
  m_sectionIndex.emplace(std::string_view(), 0);
  bool lineBreakSeen = false;

  while (pos < all.size()) {
    IniLine line;
    line.begin = pos;
    std::size_t end = pos;
    while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
    line.end = end;
    line.next = end;
    if (end < all.size()) {
      line.next = (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? end + 2 : end + 1;
      if (!lineBreakSeen) {
        // Only the first break in the file is recorded. A file with no break leaves m_lineBreak
        // untouched.
        m_lineBreak = all.substr(end, line.next - end);
        lineBreakSeen = true;
      }
    }
    pos = line.next;

    const std::string_view content = all.substr(line.begin, line.end - line.begin);
    std::size_t first = 0;
    while (first < content.size() && IsBlank(content[first])) ++first;
    const std::size_t index = m_lines.size();

    if (first == content.size()) {
      line.kind = LineKind::Blank;
    } else if (content[first] == ';') {
      line.kind = LineKind::Comment;
    } else if (content[first] == '[') {
      // Without a closing ']', no kind is assigned here and no section starts. Any text after ']'
      // is ignored.
      const std::size_t close = content.find(']', first + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = TrimBlanks(content.substr(first + 1, close - first - 1));
        line.kind = LineKind::Section;
        // The trimmed name is a view into the text, so the pointer difference is its offset in
        // m_text.
        line.nameBegin = static_cast<std::size_t>(name.data() - all.data());
        line.nameEnd = line.nameBegin + name.size();
        // The previous section's range stops just before this header.
        m_sections.back().endLine = index;
        IniSection& section = m_sections.emplace_back();
        section.name = name;
        section.headerLine = index;
        section.firstLine = index;
        m_sectionIndex.emplace(name, m_sections.size() - 1);  // the first of equal names stays
      }
    } else if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
      const std::string_view name = TrimBlanks(content.substr(0, equals));
      // A line such as "=x" has no name and is not a key.
      if (!name.empty()) {
        const std::string_view rest = content.substr(equals + 1);
        std::size_t valueFirst = 0;
        while (valueFirst < rest.size() && IsBlank(rest[valueFirst])) ++valueFirst;
        const std::string_view value = TrimBlanks(rest.substr(valueFirst));
        line.kind = LineKind::Key;
        line.nameBegin = static_cast<std::size_t>(name.data() - all.data());
        line.nameEnd = line.nameBegin + name.size();
        // valueFirst skips the blanks after '='. For "k =  v ", equals is 2, valueFirst is 2,
        // valueBegin is 5 and valueEnd is 6.
        line.valueBegin = line.begin + equals + 1 + valueFirst;
        line.valueEnd = line.valueBegin + value.size();
        IniSection& section = m_sections.back();
        // lastKeyLine also moves for repeated keys. Lookup and keyLines keep only the first
        // occurrence.
        section.lastKeyLine = index;
        if (section.keyIndex.emplace(name, index).second) section.keyLines.push_back(index);
      }
    }
    m_lines.push_back(line);
  }
  m_sections.back().endLine = m_lines.size();
}

const IniSection* IniDocument::FindSection(std::string_view name) const {
  // The name is trimmed, so " a " finds the section "a".
  const auto found = m_sectionIndex.find(TrimBlanks(name));
  return found == m_sectionIndex.end() ? nullptr : &m_sections[found->second];
}

const IniLine* IniDocument::FindKey(const IniSection& section, std::string_view key) const {
  const auto found = section.keyIndex.find(TrimBlanks(key));
  return found == section.keyIndex.end() ? nullptr : &m_lines[found->second];
}

std::string_view IniDocument::Name(const IniLine& line) const {
  return std::string_view(m_text).substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view IniDocument::Value(const IniLine& line) const {
  std::string_view value = std::string_view(m_text).substr(line.valueBegin, line.valueEnd - line.valueBegin);
  // One matching pair of quotes is removed, so "'x'" gives x. A lone quote or a mismatched pair
  // stays as it is.
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace platform::ini

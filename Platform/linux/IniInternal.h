#pragma once
// The INI reader and writer's own pieces, shared by the files of the Linux
// implementation (and the parser's fuzz target). Not part of the platform
// interface: callers use Platform/Ini.h.
//
// A parsed file (IniDocument) holds the file's bytes and, for each line, where
// it begins and ends and what it is; each section knows its lines and the
// first occurrence of each of its keys. Reading and editing work on that.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/common/IniNames.h"

namespace platform {
struct ProfileEntry;
}

namespace platform::ini {

// ASCII case-insensitive comparison and hashing of names.
bool NamesEqual(std::string_view a, std::string_view b);
struct NameHash {
  std::size_t operator()(std::string_view name) const;
};
struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const { return NamesEqual(a, b); }
};

// Blanks around names and values: space, tab, vertical tab, form feed.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

enum class LineKind : std::uint8_t {
  Blank,    // nothing but blanks
  Comment,  // first non-blank character ';'
  Section,  // "[name]" (text after the first ']' is ignored)
  Key,      // "name=value" with a non-empty name
  Other,    // anything else: kept, never read
};

// One line of the text. Offsets index IniDocument::text().
struct IniLine {
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // end of its content: before its line break
  std::size_t next = 0;   // first byte behind its line break (== end at the end without one)
  LineKind kind = LineKind::Other;
  // Section: the name between the brackets; Key: the name left of '='. Trimmed.
  std::size_t nameBegin = 0, nameEnd = 0;
  // Key: the raw value right of '=', trimmed, quotes not yet removed.
  std::size_t valueBegin = 0, valueEnd = 0;
};

inline constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

struct IniSection {
  std::string_view name;                  // view into the document's text
  std::size_t headerLine = kNoLine;       // kNoLine for the leading, nameless part
  std::size_t firstLine = 0;              // the header, or line 0 for the nameless part
  std::size_t endLine = 0;                // one behind the section's last line
  std::size_t lastKeyLine = kNoLine;      // kNoLine when the section holds no key
  std::vector<std::size_t> keyLines;      // first occurrence of each key, in file order
  std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> keyIndex;  // name -> line
};

// A parsed INI text. Views handed out point into the document's own text, so a
// document is neither copied nor moved; share it through a pointer.
class IniDocument {
 public:
  explicit IniDocument(std::string text);
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  const std::string& text() const { return m_text; }
  const std::vector<IniLine>& lines() const { return m_lines; }
  // Sections in file order; the first is always the nameless part before the
  // first header (possibly without lines).
  const std::vector<IniSection>& sections() const { return m_sections; }
  // Length of a leading UTF-8 byte-order mark (0 or 3).
  std::size_t bomLength() const { return m_bomLength; }
  // The line break of the first line that has one; CRLF when there is none.
  std::string_view lineBreak() const { return m_lineBreak; }

  // The first section of that name (trimmed, any case), or nullptr.
  const IniSection* FindSection(std::string_view name) const;
  // The line of the key's first occurrence in the section, or nullptr.
  const IniLine* FindKey(const IniSection& section, std::string_view key) const;
  std::string_view Name(const IniLine& line) const;
  // A key line's value as read: trimmed, one matching pair of quotes removed.
  std::string_view Value(const IniLine& line) const;

 private:
  void Parse();

  std::string m_text;
  std::vector<IniLine> m_lines;
  std::vector<IniSection> m_sections;
  std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> m_sectionIndex;
  std::size_t m_bomLength = 0;
  std::string_view m_lineBreak = "\r\n";
};

// The read operation on a parsed text, with the buffer rules of
// GetPrivateProfileString (a null document reads as a missing file).
std::uint32_t ReadFromDocument(const IniDocument* document, const char* section, const char* key,
                               const char* defaultText, char* buffer, std::uint32_t capacity);

enum class EditResult {
  Refused,    // the section, key or text would break the file's structure
  Unchanged,  // the file already says so: nothing to write
  Changed,    // `*edited` holds the new text
};

// Sets (text != nullptr) or removes (text == nullptr) a key, or removes a
// section (key == nullptr), in a parsed text (nullptr: no file yet), keeping
// every other line's bytes. Values that begin or end with a blank, or that are
// wholly enclosed in one kind of quotes, are written in double quotes so that
// they read back unchanged.
EditResult EditDocument(const IniDocument* document, const char* section, const char* key,
                        const char* text, std::string* edited);

// What a write accepts: the names of Platform/common/IniNames.h, and the
// value as written (in double quotes when reading would otherwise change it).
std::string EncodeValue(std::string_view text);

// Sets several keys of one section (text never null) as EditDocument called
// for each in turn would, in one pass. Refused entries are left out and
// counted in `*refused`; Refused only when the section is.
EditResult SetKeys(const IniDocument* document, const char* section, std::span<const ProfileEntry> entries,
                   std::string* edited, std::size_t* refused);

// Every write: reads the file (a missing one is a null document), lets
// `edit` make the new text, and replaces the file atomically when it changed.
// False when the file cannot be read or replaced, or the edit is refused
// (trace line; the file is then as before).
bool RewriteFile(const char* filePath, const std::function<EditResult(const IniDocument*, std::string*)>& edit);

// The file a profile path names: a path without any '/' lies in the system folder.
std::string ResolveProfilePath(const char* filePath);

// Identity of a file's state, from its status. Two equal identities mean the
// same content as long as the identity is "settled" (see IniFile.cpp).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class ReadStatus { Ok, Missing, Failed };

// The largest INI file read: real base INI and hand-off files hold a few
// kilobytes; a larger file (a sparse or runaway one) is refused before any
// memory is taken for it.
inline constexpr std::size_t kMaxIniFileSize = std::size_t{16} * 1024 * 1024;

// Reads a whole regular file. Missing: it does not exist (or is no regular
// file); Failed: it exists but cannot be read, or holds more than
// kMaxIniFileSize bytes (with a trace line naming the file and the limit).
ReadStatus ReadWholeFile(const std::string& path, std::string* content, FileIdentity* identity);
// The current status of a file; false when it cannot be had.
bool StatFile(const std::string& path, FileIdentity* identity);
// Whether a file with this identity, read after `readStartNs` (the coarse
// real-time clock), can no longer change without changing its identity.
bool IdentitySettled(const FileIdentity& identity, std::int64_t readStartNs);
// The coarse real-time clock, in nanoseconds: the clock file times come from.
std::int64_t CoarseNowNs();

// Replaces the file with `content` atomically: a temporary file in the same
// folder, flushed to disk, then renamed over it. An existing file keeps its
// permission bits (and owner, where the process may set it); a new one is
// made 0660 less the umask. A symbolic link keeps pointing at the replaced
// file, except another user's link in a folder that others may write, which
// is refused (IniReplace.cpp). Temporary files of the same file that a
// killed writer left, older than a minute, are removed first.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);
// Why ReplaceFileAtomically would fail for `path` now (true, with a sentence),
// or false when nothing stands in its way that can be seen beforehand.
bool ReplaceProblem(const std::string& path, std::string* problem);

// Drops the parsed-file cache entry of the path (after a write).
void ForgetCachedFile(const std::string& path);

}  // namespace platform::ini

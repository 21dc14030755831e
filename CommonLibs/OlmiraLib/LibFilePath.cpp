/*
 * Splits path texts into fixed-size part buffers and composes them back, refusing any text that
 * would not fit rather than cutting it. Parsing first copies its input into a local buffer, so a
 * text that points into the object's own buffers survives their clearing. Split yields views for
 * drive, directory, name and extension, and each part is stored only after all of them are known
 * to fit. Builder collects pieces for composing and empties its buffer on overflow, which is how
 * Compose reports a path that is too long. Listing runs a platform search and makes one owned
 * LibFilePath per kept entry.
 */
#include "LibFilePath.h"

#include <cstring>
#include <string_view>

#include "Platform/FileSystem.h"
#include "Platform/Trace.h"

namespace {

// The separator this object appends; splitting accepts both.
constexpr char kSeparator = platform::kPathSeparator;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWithSeparator(std::string_view text) { return !text.empty() && IsSeparator(text.back()); }

// The parts of a text by the splitting rule. Every byte is looked at on its
// own: UTF-8 continuation bytes never equal '\', '/', '.' or ':'.
struct SplitParts {
  std::string_view drive;
  std::string_view directory;
  std::string_view name;
  std::string_view extension;
};

// "C:\dir\file.tar.gz" gives drive "C:", directory "\dir\", name "file.tar" and extension ".gz".
// ".profile" gives an empty name and the extension ".profile".
SplitParts Split(std::string_view text) {
  SplitParts parts;
  // Any first character is taken with the colon; the letter itself is not checked.
  if (text.size() >= 2 && text[1] == ':') {
    parts.drive = text.substr(0, 2);
    text.remove_prefix(2);
  }
  std::size_t rest = text.size();
  while (rest > 0 && !IsSeparator(text[rest - 1])) --rest;
  parts.directory = text.substr(0, rest);
  text.remove_prefix(rest);
  // The point is sought only after the directory, so "a.d/file" has no extension.
  const std::size_t point = text.rfind('.');
  if (point == std::string_view::npos) {
    parts.name = text;
  } else {
    parts.name = text.substr(0, point);
    parts.extension = text.substr(point);
  }
  return parts;
}

template <std::size_t N>
bool Fits(std::string_view text, const char (&)[N]) {
  // Strictly less, leaving room for the zero: m_drive[3] takes at most 2 characters.
  return text.size() < N;
}

// Stores a text that fits (checked by the caller). The source may overlap the
// destination (a part set from itself).
template <std::size_t N>
void Store(char (&destination)[N], std::string_view text) {
  // Clipping only guards a caller that skipped Fits; memmove allows the overlap.
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  if (length > 0) std::memmove(destination, text.data(), length);
  destination[length] = '\0';
}

// Appends pieces to a fixed buffer; remembers when one did not fit.
template <std::size_t N>
class Builder {
 public:
  explicit Builder(char (&buffer)[N]) : m_buffer(buffer) { m_buffer[0] = '\0'; }
  void Add(std::string_view piece) {
    // Written as N - 1 - m_length because m_length never exceeds N - 1, so the subtraction cannot
    // wrap. Once one piece fails, every later piece is ignored, so the whole text fails.
    if (m_overflow || piece.size() > N - 1 - m_length) {
      m_overflow = true;
      return;
    }
    if (piece.empty()) return;
    std::memcpy(m_buffer + m_length, piece.data(), piece.size());
    m_length += piece.size();
    m_buffer[m_length] = '\0';
  }
  void Add(char c) { Add(std::string_view(&c, 1)); }
  // True when everything fitted; otherwise the buffer is left empty.
  bool Finish() {
    // Emptying the buffer is how callers of Compose and Builder-based setters see a refusal.
    if (m_overflow) m_buffer[0] = '\0';
    return !m_overflow;
  }

 private:
  // Refers to the caller's array, so a Builder must not outlive that buffer.
  char (&m_buffer)[N];
  std::size_t m_length = 0;
  bool m_overflow = false;
};

void TraceRefused(const char* operation, std::size_t length) {
  OLMIRA_TRACE("LibFilePath::%s: a text of %zu characters does not fit, refused\n", operation, length);
}

// Calls `take` with each entry that a search for `pattern` finds.
template <class Take>
void ForEachFound(const char* pattern, Take take) {
  platform::FindData data;
  platform::FindHandle search = platform::FindFirstFile(pattern, &data);
  // A null handle means nothing was found, and there is then nothing to close.
  if (search == nullptr) return;
  do {
    take(data);
  } while (platform::FindNextFile(search, &data));
  platform::FindClose(search);
}

// Deletes the entries of a list first to last, then the list; the count becomes zero.
template <class List>
void ClearList(std::unique_ptr<List>& list, std::int32_t& count) {
  if (list != nullptr) {
    // Entries are destroyed in list order before the vector itself.
    for (auto& entry : *list) entry.reset();
    list.reset();
  }
  count = 0;
}

// Stores `text` as a part, or leaves the part as it was (and traces) when it does not fit.
template <std::size_t N>
void SetPart(char (&part)[N], std::string_view text, const char* operation) {
  if (!Fits(text, part)) {
    TraceRefused(operation, text.size());
    return;
  }
  Store(part, text);
}

}  // namespace

LibFilePath::LibFilePath() { Reset(); }

LibFilePath::LibFilePath(const char* path) {
  Reset();
  ParsePath(path);
}

LibFilePath::LibFilePath(const LibFilePath& other) : platform::LibObject(other) {
  // Reset first: the part arrays and counts hold no values before it.
  Reset();
  CopyFrom(other);
}

LibFilePath& LibFilePath::operator=(const LibFilePath& other) {
  // Through SetPath, so assignment drops both lists; self-assignment keeps the parts.
  SetPath(other);
  return *this;
}

LibFilePath::~LibFilePath() {
  ClearSubFolders();
  ClearFiles();
}

void LibFilePath::ClearParts() {
  m_networkPrefix[0] = '\0';
  m_drive[0] = '\0';
  m_directory[0] = '\0';
  m_name[0] = '\0';
  m_extension[0] = '\0';
  m_composed[0] = '\0';
  m_isNetworkPath = 0;
}

void LibFilePath::Reset() {
  ClearParts();
  // Only called on fresh objects or after the lists were cleared: nothing is lost.
  m_subFolders.reset();
  m_files.reset();
  m_subFolderCount = 0;
  m_fileCount = 0;
}

void LibFilePath::SetPath(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  if (path == nullptr) return;
  // Taken before Reset: the text may be this object's own composed text.
  char work[kMaxPathLength + 1];
  const std::string_view text(path);
  const bool fits = Fits(text, work);
  if (fits) Store(work, text);
  // Lists are destroyed before Reset, which only drops the pointers.
  ClearSubFolders();
  ClearFiles();
  Reset();
  if (fits) {
    ParsePath(work);
  } else {
    TraceRefused("SetPath", text.size());
  }
}

void LibFilePath::SetPath(const LibFilePath& other) {
  ClearSubFolders();
  ClearFiles();
  // Self: the lists are still dropped, but the parts stay as they are.
  if (&other == this) return;  // keeps its own parts
  Reset();
  CopyFrom(other);
}

void LibFilePath::CopyFrom(const LibFilePath& other) {
  if (&other == this) return;
  m_isNetworkPath = other.m_isNetworkPath;
  // Whole arrays are copied, bytes after the zero included, and the composed text too.
  std::memcpy(m_networkPrefix, other.m_networkPrefix, sizeof m_networkPrefix);
  std::memcpy(m_drive, other.m_drive, sizeof m_drive);
  std::memcpy(m_directory, other.m_directory, sizeof m_directory);
  std::memcpy(m_name, other.m_name, sizeof m_name);
  std::memcpy(m_extension, other.m_extension, sizeof m_extension);
  std::memcpy(m_composed, other.m_composed, sizeof m_composed);
}

void LibFilePath::ParsePath(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  if (path == nullptr) return;
  char work[kMaxPathLength + 1];
  std::string_view text(path);
  const std::size_t length = text.size();
  const bool fits = Fits(text, work);
  if (fits) Store(work, text);

  ClearParts();
  if (!fits) {
    TraceRefused("ParsePath", length);
    return;
  }
  // Re-pointed at the local copy: ClearParts emptied m_composed, which may have held the source.
  text = std::string_view(work, length);

  std::string_view prefix;
  // "\\srv\share\x" gives prefix "\\srv" and splits "\share\x". With no separator after the server
  // ("\\srv"), no prefix is taken: the directory becomes the two separators and the name "srv".
  if (text.size() >= 2 && (text.substr(0, 2) == "\\\\" || text.substr(0, 2) == "//")) {
    const std::size_t next = text.find_first_of("\\/", 2);
    if (next != std::string_view::npos) {
      prefix = text.substr(0, next);
      text.remove_prefix(next);
    }
  }
  const SplitParts parts = Split(text);
  // Every part is checked before any is stored, so a refusal leaves all parts empty. The drive
  // needs no check because Split gives it at most 2 characters.
  if (!Fits(prefix, m_networkPrefix) || !Fits(parts.directory, m_directory) || !Fits(parts.name, m_name) ||
      !Fits(parts.extension, m_extension)) {
    TraceRefused("ParsePath", length);
    return;
  }
  if (!prefix.empty()) {
    Store(m_networkPrefix, prefix);
    m_isNetworkPath = 1;
  }
  Store(m_drive, parts.drive);
  Store(m_directory, parts.directory);
  Store(m_name, parts.name);
  Store(m_extension, parts.extension);
}

void LibFilePath::SetDrive(const char* drive) {
  OLMIRA_ASSERT(drive != nullptr);
  if (drive == nullptr) return;
  SetPart(m_drive, drive, "SetDrive");
}

void LibFilePath::SetDirectory(const char* directory) {
  OLMIRA_ASSERT(directory != nullptr);
  if (directory == nullptr) return;
  const std::string_view text(directory);
  const bool addSeparator = !text.empty() && !EndsWithSeparator(text);
  // The added separator counts: a 255-character text without one is refused, since 256 does not
  // fit below 256.
  if (text.size() + (addSeparator ? 1 : 0) >= sizeof m_directory) {
    TraceRefused("SetDirectory", text.size());
    return;
  }
  Store(m_directory, text);
  if (addSeparator) {
    // Overwrites the zero that Store put after the text.
    m_directory[text.size()] = kSeparator;
    m_directory[text.size() + 1] = '\0';
  }
}

bool LibFilePath::AppendDirectoryPart(const char* folder) {
  std::string_view text(folder);
  if (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
  char result[sizeof m_directory];
  Builder builder(result);
  // Directory "\a\" with folder "b" gives "\a\b\". An empty directory with "\b" gives separator,
  // "b", separator. Only one leading separator is skipped.
  builder.Add(m_directory[0] == '\0' ? std::string_view(&kSeparator, 1) : std::string_view(m_directory));
  builder.Add(text);
  if (!EndsWithSeparator(result)) builder.Add(kSeparator);
  if (!builder.Finish()) {
    TraceRefused("AppendDirectory", std::strlen(folder));
    return false;
  }
  // result is a separate buffer, so this copy never overlaps.
  Store(m_directory, result);
  return true;
}

bool LibFilePath::AddSubFolder(const char* name) {
  if (m_directory[0] != '\0') return AppendDirectoryPart(name);
  // No folder: the search ran in the current directory, and the entry stays
  // relative to it ("sub/", not "/sub/").
  char result[sizeof m_directory];
  Builder builder(result);
  builder.Add(name);
  builder.Add(kSeparator);
  // No trace here; ListSubFolders traces when it drops the entry.
  if (!builder.Finish()) return false;
  Store(m_directory, result);
  return true;
}

void LibFilePath::AppendDirectory(const char* folder) {
  OLMIRA_ASSERT(folder != nullptr);
  if (folder == nullptr) return;
  AppendDirectoryPart(folder);
}

void LibFilePath::SetName(const char* name) {
  OLMIRA_ASSERT(name != nullptr);
  if (name == nullptr) return;
  SetPart(m_name, name, "SetName");
}

void LibFilePath::SetExtension(const char* extension) {
  OLMIRA_ASSERT(extension != nullptr);
  if (extension == nullptr) return;
  const std::string_view text(extension);
  char result[sizeof m_extension];
  Builder builder(result);
  // "txt" gives ".txt"; ".txt" is kept as is.
  if (text.empty() || text.front() != '.') builder.Add('.');
  builder.Add(text);
  if (!builder.Finish()) {
    TraceRefused("SetExtension", text.size());
    return;
  }
  Store(m_extension, result);
}

void LibFilePath::SetFolder(const char* folder) {
  OLMIRA_ASSERT(folder != nullptr);
  if (folder == nullptr) return;
  const std::string_view text(folder);
  char work[kMaxPathLength + 1];
  // work is sized for a full path (259); the directory's own 255 limit is checked after splitting.
  Builder builder(work);
  builder.Add(text);
  if (!text.empty() && !EndsWithSeparator(text)) builder.Add(kSeparator);
  if (!builder.Finish()) {
    TraceRefused("SetFolder", text.size());
    return;
  }
  // The text ends with a separator: it splits into drive and directory only.
  const SplitParts parts = Split(work);
  if (!Fits(parts.directory, m_directory)) {
    TraceRefused("SetFolder", text.size());
    return;
  }
  Store(m_drive, parts.drive);
  Store(m_directory, parts.directory);
}

void LibFilePath::SetFileName(const char* fileName) {
  OLMIRA_ASSERT(fileName != nullptr);
  if (fileName == nullptr) return;
  // "dir\x.txt" stores only "x" and ".txt"; the drive and directory views are dropped.
  const SplitParts parts = Split(fileName);
  if (!Fits(parts.name, m_name) || !Fits(parts.extension, m_extension)) {
    TraceRefused("SetFileName", std::strlen(fileName));
    return;
  }
  Store(m_name, parts.name);
  Store(m_extension, parts.extension);
}

bool LibFilePath::Compose(char (&out)[260], bool withFolder, bool withFile, bool quoted) const {
  Builder builder(out);
  if (quoted) builder.Add('"');
  if (withFolder) {
    // A network prefix replaces the drive; only the drive's first character is used, followed by a
    // colon.
    if (m_isNetworkPath != 0) {
      builder.Add(m_networkPrefix);
    } else if (m_drive[0] != '\0') {
      builder.Add(m_drive[0]);
      builder.Add(':');
    }
    if (m_directory[0] != '\0') {
      builder.Add(m_directory);
      if (!EndsWithSeparator(m_directory)) builder.Add(kSeparator);
    }
  }
  if (withFile) {
    builder.Add(m_name);
    if (m_extension[0] != '\0') {
      // Split and SetExtension always start an extension with a point; this adds one for any that
      // lacks it.
      if (m_extension[0] != '.') builder.Add('.');
      builder.Add(m_extension);
    }
  }
  if (quoted) builder.Add('"');
  if (!builder.Finish()) {
    OLMIRA_TRACE("LibFilePath: a composed path would exceed %zu characters, left empty\n", kMaxPathLength);
    return false;
  }
  return true;
}

const char* LibFilePath::GetFullPath() {
  // Every getter overwrites the same m_composed, so an earlier returned pointer shows the new
  // text.
  Compose(m_composed, true, true, false);
  return m_composed;
}

const char* LibFilePath::GetQuotedFullPath() {
  Compose(m_composed, true, true, true);
  return m_composed;
}

const char* LibFilePath::GetFolderPath() {
  Compose(m_composed, true, false, false);
  return m_composed;
}

const char* LibFilePath::GetFileName() {
  Compose(m_composed, false, true, false);
  return m_composed;
}

bool LibFilePath::Exists() const {
  char path[kMaxPathLength + 1];
  // Composes into a local buffer, so the object's composed text stays unchanged.
  if (!Compose(path, true, true, false) || path[0] == '\0') return false;
  return platform::CanOpenForReading(path);
}

std::int32_t LibFilePath::ListSubFolders() {
  ClearSubFolders();
  // The list exists even if the search fails, so GetSubFolder does not list again after a failed
  // attempt.
  m_subFolders = std::make_unique<PathList>();

  char folder[kMaxPathLength + 1];
  char pattern[kMaxPathLength + 1];
  if (!Compose(folder, true, false, false)) return 0;
  Builder builder(pattern);
  builder.Add(folder);
  // An empty folder gives the pattern "*.*", which searches the current directory.
  builder.Add("*.*");
  if (!builder.Finish()) {
    OLMIRA_TRACE("LibFilePath::ListSubFolders: the search pattern does not fit\n");
    return 0;
  }

  ForEachFound(pattern, [&](const platform::FindData& data) {
    if ((data.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) return;
    auto entry = std::make_unique<LibFilePath>(folder);
    char check[kMaxPathLength + 1];
    // The check composes prefix or drive as well, which can exceed 259 characters even when the
    // directory alone fits in 255.
    if (!entry->AddSubFolder(data.fileName) || !entry->Compose(check, true, false, false)) {
      OLMIRA_TRACE("LibFilePath::ListSubFolders: a sub-folder whose path does not fit is left out\n");
      return;
    }
    m_subFolders->push_back(std::move(entry));
    ++m_subFolderCount;
  });
  return m_subFolderCount;
}

std::int32_t LibFilePath::ListFiles() {
  ClearFiles();
  m_files = std::make_unique<PathList>();

  char folder[kMaxPathLength + 1];
  char pattern[kMaxPathLength + 1];
  // The pattern is the full path, such as "C:\dir\*.exe", so name and extension act as the filter.
  if (!Compose(folder, true, false, false) || !Compose(pattern, true, true, false)) return 0;

  constexpr std::uint32_t kLeftOut =
      platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_DIRECTORY;
  ForEachFound(pattern, [&](const platform::FindData& data) {
    if ((data.attributes & kLeftOut) != 0) return;
    // A name the splitting rule would take apart (a '\' in it, or "x:..."),
    // cannot be held as a file name: the path object would name another file.
    const SplitParts parts = Split(data.fileName);
    if (!parts.drive.empty() || !parts.directory.empty()) {
      OLMIRA_TRACE("LibFilePath::ListFiles: an entry whose name holds a separator or drive is left out\n");
      return;
    }
    auto entry = std::make_unique<LibFilePath>(folder);
    entry->SetFileName(data.fileName);
    char check[kMaxPathLength + 1];
    if (!entry->Compose(check, true, true, false)) {
      OLMIRA_TRACE("LibFilePath::ListFiles: an entry whose path does not fit is left out\n");
      return;
    }
    m_files->push_back(std::move(entry));
    ++m_fileCount;
  });
  return m_fileCount;
}

LibFilePath* LibFilePath::GetSubFolder(std::int32_t index) {
  // Lists only when never listed; an empty list, once made, is not listed again.
  if (m_subFolders == nullptr) ListSubFolders();
  if (index < 0 || index >= m_subFolderCount) return nullptr;
  return (*m_subFolders)[static_cast<std::size_t>(index)].get();
}

LibFilePath* LibFilePath::GetFile(std::int32_t index) {
  if (m_files == nullptr) ListFiles();
  if (index < 0 || index >= m_fileCount) return nullptr;
  return (*m_files)[static_cast<std::size_t>(index)].get();
}

void LibFilePath::ClearSubFolders() { ClearList(m_subFolders, m_subFolderCount); }

void LibFilePath::ClearFiles() { ClearList(m_files, m_fileCount); }

void LibFilePath::AssertValid() const {
  platform::LibObject::AssertValid();
  // Counts must match list sizes, which GetSubFolder and GetFile rely on when checking an index.
  OLMIRA_ASSERT(m_subFolderCount == (m_subFolders ? static_cast<std::int32_t>(m_subFolders->size()) : 0));
  OLMIRA_ASSERT(m_fileCount == (m_files ? static_cast<std::int32_t>(m_files->size()) : 0));
}

void LibFilePath::Dump(platform::DumpContext& context) const { platform::LibObject::Dump(context); }

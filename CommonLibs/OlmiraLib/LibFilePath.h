#pragma once
// LibFilePath: one path held as separate parts (network prefix, drive,
// directory, name, extension) in fixed buffers inside the object. A caller
// replaces one part at a time and composes the parts back into texts: the
// full path, the full path in double quotes, the folder and the file name.
// The object can also list the sub-folders of its folder and the entries that
// match its full path, each as a further LibFilePath that it owns.
//
// Splitting a text into parts:
//   - drive: the first two characters when the second one is a colon;
//   - directory: from there up to and including the last separator;
//   - what follows: the extension runs from its last point to the end, the
//     name is what precedes that point (no point: all of it is the name).
// Both '/' and '\' count as separators when splitting. A text that begins
// with two backslashes or two slashes ("\\server\share\x", "//server/share/x")
// is a network path: the two separators and the server name form the network
// prefix, and only the rest is split.
//
// Composing: the prefix (network path) or the drive letter and a colon, the
// directory (with the system's separator added when it does not end with a
// separator: '/' on Linux, '\' on Windows), the name, the extension (with a
// point added when it does not begin with one).
// A path whose parts all use '\' therefore composes back unchanged, which is
// what registry key paths held in this object rely on.
//
// Capacities (characters, without the terminating zero): prefix 39, drive 2,
// directory 255, name 255, extension 255, any path text given or composed 259.
// Input that does not fit is refused as a whole, never cut: the parsing
// operations (constructor from text, SetPath, ParsePath) then leave every part
// empty, the setters leave their parts unchanged, and a trace line is
// written. A composition that would exceed 259 characters yields an empty
// text (and a trace line). So a path is never silently turned into another.
//
// Composed texts: GetFullPath, GetQuotedFullPath, GetFolderPath and
// GetFileName write the object's one composed-text buffer and return a
// pointer into it. The text is owned by the object and stays valid until the
// next composing call on the same object (or its destruction): a caller that
// needs two composed texts copies the first.
//
// Lists: ListSubFolders / ListFiles (or GetSubFolder / GetFile, which list
// once when nothing was listed yet) fill lists owned by the object. A new
// listing destroys the previous list of that kind, so pointers obtained from
// it become invalid. Setting parts does not refresh a list: after changing
// the folder, list again. Only SetPath and destruction drop both lists;
// copies never carry lists.
//
// Text is 8-bit UTF-8. Splitting inspects single bytes; no UTF-8 continuation
// byte equals '\', '/', '.' or ':', so a multi-byte character never counts as
// a separator, point or colon.
//
// Thread-safety: none. An object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Object.h"

class LibFilePath : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(LibFilePath)

 public:
  // The longest path text the object takes or composes.
  static constexpr std::size_t kMaxPathLength = 259;

  // All parts empty, no lists.
  LibFilePath();
  // The parts of `path` (see ParsePath). REQUIRES: path != nullptr.
  explicit LibFilePath(const char* path);
  // The parts of `other`, without its lists.
  LibFilePath(const LibFilePath& other);
  // As SetPath(other).
  LibFilePath& operator=(const LibFilePath& other);
  ~LibFilePath() override;

  // Drops both lists and takes the parts of `path`. An over-long text leaves
  // every part empty. `path` may point into this object's composed text.
  // REQUIRES: path != nullptr.
  void SetPath(const char* path);
  // Drops both lists and takes the parts of `other` (not its lists).
  void SetPath(const LibFilePath& other);
  // Copies the parts, the network flag and the composed text of `other`; the
  // lists and counts of this object are neither copied nor touched.
  void CopyFrom(const LibFilePath& other);
  // Empties every part, then splits `path` into the parts (recognising a
  // network prefix). Refused and left empty when the text exceeds 259
  // characters or one of its parts does not fit. Lists are left alone.
  // REQUIRES: path != nullptr.
  void ParsePath(const char* path);

  // Part setters. A null text is a caller error (debug assertion; the call
  // then does nothing). A text that does not fit leaves the part unchanged.
  // Lists are left alone.
  //
  // The drive, unchanged (at most 2 characters, "C:").
  void SetDrive(const char* drive);
  // The directory; the system's separator is added unless it is empty or ends with a separator.
  void SetDirectory(const char* directory);
  // Adds one folder level: an empty directory first becomes one separator; one leading
  // separator of `folder` is skipped; a separator ends the result unless `folder`
  // ended with a separator.
  void AppendDirectory(const char* folder);
  // The name, unchanged (may hold wildcards).
  void SetName(const char* name);
  // The extension: the text if it begins with a point, else a point and the
  // text ("" gives ".").
  void SetExtension(const char* extension);
  // Drive and directory from a folder text (a separator added unless it ends with a
  // separator). Name, extension and network prefix stay.
  void SetFolder(const char* folder);
  // Name and extension from a file name ("*.*" gives "*" and ".*"); a drive
  // or directory in the text is ignored. Drive, directory and prefix stay.
  void SetFileName(const char* fileName);

  // Composing; see the file comment for the lifetime of the returned text.
  // Prefix or drive, directory, name, extension.
  const char* GetFullPath();
  // The full path between two double quotes.
  const char* GetQuotedFullPath();
  // Prefix or drive, directory.
  const char* GetFolderPath();
  // Name and extension.
  const char* GetFileName();

  // True when the full path (network prefix included) names something that
  // can be opened for reading. False for a missing or unreadable file and for
  // a path that cannot be composed. The composed text is left unchanged. On
  // Linux a readable folder counts as well.
  bool Exists() const;

  // Lists the sub-folders of the folder ("." and ".." included) as paths of
  // the form <folder><entry>/ (an object without a folder lists the current
  // directory, and its entries stay relative: <entry>/). Returns their number; 0 when the folder cannot
  // be searched. An entry whose path would not fit is left out (trace line).
  std::int32_t ListSubFolders();
  // Lists the entries that match the full path (a name of "*" and an
  // extension of ".exe" list the folder's programs), leaving out folders,
  // hidden entries (names beginning with a point) and system entries, as paths
  // of the form <folder><entry>. Returns their number. An entry whose name
  // cannot be held as a file name (it holds a separator, or a colon as its
  // second character) or whose path would not fit is left out (trace line).
  std::int32_t ListFiles();
  // The listed entry at `index` (listing first if nothing was listed yet), or
  // null when the index is out of range. The object stays owned by this one
  // and lives until the next listing of that kind, SetPath or destruction.
  LibFilePath* GetSubFolder(std::int32_t index);
  LibFilePath* GetFile(std::int32_t index);
  // Destroys a list and its paths; afterwards nothing is listed.
  void ClearSubFolders();
  void ClearFiles();
  // Number of listed entries (0 when nothing was listed); does not list.
  std::int32_t GetSubFolderCount() const { return m_subFolderCount; }
  std::int32_t GetFileCount() const { return m_fileCount; }

  // The parts as held.
  const char* GetNetworkPrefix() const { return m_networkPrefix; }
  const char* GetDrive() const { return m_drive; }
  const char* GetDirectory() const { return m_directory; }
  const char* GetName() const { return m_name; }
  const char* GetExtension() const { return m_extension; }
  bool IsNetworkPath() const { return m_isNetworkPath != 0; }

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 protected:
  // Empties the parts and the flag and forgets the lists; only for fresh
  // objects and after the lists were cleared.
  void Reset();

 private:
  using PathList = std::vector<std::unique_ptr<LibFilePath>>;

  // Composes into `out`; false (and `out` empty) when the text exceeds 259
  // characters. `quoted` adds double quotes; `withFolder` / `withFile` pick
  // the pieces.
  bool Compose(char (&out)[260], bool withFolder, bool withFile, bool quoted) const;
  // Empties the parts, the composed text and the network flag; the lists stay.
  void ClearParts();
  bool AppendDirectoryPart(const char* folder);
  // The directory of a listed sub-folder: AppendDirectory, except that an
  // empty (current) folder gives "<name>/".
  bool AddSubFolder(const char* name);

  char m_networkPrefix[40];
  char m_drive[3];
  char m_directory[256];
  char m_name[256];
  char m_extension[256];
  char m_composed[260];
  std::int32_t m_isNetworkPath;
  std::unique_ptr<PathList> m_subFolders;  // null until listed
  std::unique_ptr<PathList> m_files;       // null until listed
  std::int32_t m_subFolderCount;
  std::int32_t m_fileCount;
};

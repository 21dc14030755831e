#pragma once
// Files and folders: directory search, file status, existence, folder
// creation and the process's well-known folders.
//
// Paths are the system's own (on Linux '/'-separated). Where a caller builds a
// path in the suite's Windows-born way with '\', the search accepts '\' as a
// separator too, and a doubled separator acts as one.

// On Windows (Platform/windows/FileSystem.cpp) the search is FindFirstFileW:
// entries in the file system's order (NTFS: sorted), attributes as Win32
// gives them (ARCHIVE and others included; HIDDEN as the file system says,
// not by a leading '.'), names in UTF-8. The system folder is the Windows
// folder (OLMIRA_SYSTEM_DIR is not read), the temporary folder GetTempPathW's.

#include <cstdint>
#include <string>

namespace platform {

// The separator the system writes between the folders of a path; '/' and
// '\' are both read as separators on both systems.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Attribute bits of a directory entry.
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;   // on Linux: the name begins with '.'
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Search errors (GetLastError after a failed FindFirstFile / FindNextFile).
constexpr std::uint32_t ERROR_FILE_NOT_FOUND_FS = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_READ_FAULT = 30;          // the folder failed while it was being read
constexpr std::uint32_t ERROR_INVALID_PARAMETER_FS = 87;  // a null pattern, record or handle

// One entry found by a search. The record has a fixed size (320 bytes), like
// the platform's own, so callers may allocate it as a block.
struct FindData {
  std::uint32_t attributes = 0;
  std::uint32_t reserved = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970 UTC
  char fileName[296] = {};
};
static_assert(sizeof(FindData) == 320);

struct FindState;
using FindHandle = FindState*;

// Starts a search. `pattern` is a folder and a last component that may hold
// the wildcards '*' and '?', matched without regard to ASCII case ("*.exe"
// finds SETUP.EXE). As on the suite's home system, a last component ending
// in ".*" also matches names without that point, so "*.*" finds every entry.
// A pattern without a folder searches the current directory. Entries come in
// the order the file system reports them; "." and ".." are entries like any
// other. Returns nullptr when nothing matches (ERROR_FILE_NOT_FOUND_FS) or
// the folder cannot be read (ERROR_PATH_NOT_FOUND); see GetLastError.
//
// The record of an entry: DIRECTORY when it is a folder (symbolic links
// followed); HIDDEN when its name begins with '.' ("." and ".." excepted:
// they stand for the folder and its parent); READONLY when its owner may not
// write it; NORMAL when none of these applies. SYSTEM is never set on Linux.
// `size` is the file's size (0 for a folder), `modified` its modification
// time. A name that does not fit `fileName` is skipped (with a trace line),
// never cut.
//
// A returned handle is owned by the caller and released with FindClose.
FindHandle FindFirstFile(const char* pattern, FindData* data);
// Next entry, or false at the end (GetLastError() == ERROR_NO_MORE_FILES) or
// on error (ERROR_READ_FAULT when reading the folder failed).
bool FindNextFile(FindHandle handle, FindData* data);
// Ends a search; a null handle is ignored.
void FindClose(FindHandle handle);
// The error of the calling thread's last failed search call.
std::uint32_t GetLastError();

// Modification time (seconds since 1970 UTC) of a file or folder.
bool GetFileModificationTime(const char* path, std::int64_t* modified);
// Whether anything exists at the path (symbolic links followed).
bool PathExists(const char* path);
// Whether the file exists and can be opened for reading. Never blocks, not
// even on a named pipe without writer.
bool CanOpenForReading(const char* path);
// Creates the last level of a folder path; fails when it exists or its parent is missing.
bool CreateDirectory(const char* path);

// The system's folder for temporary files ($TMPDIR, else /tmp), ending with '/'.
std::string GetTempPath();
// The process's current directory, without a trailing separator (except
// the root "/" itself); empty if it cannot be read.
std::string GetCurrentDirectory();
// The full path of the running program's executable file; empty if unknown.
std::string GetModuleFileName();
// The well-known folder that holds machine-wide files named without a folder
// (the editor hand-off file): $OLMIRA_SYSTEM_DIR, default /var/lib/olmira.
std::string GetSystemFolder();
// The folder in which the computed data folder "Records" of the NT family
// lies, ending with its separator: the system folder on Linux (no program
// makes folders at the root of the file system), the root of the system
// drive (C:\ for a system on C:) on Windows.
std::string GetRecordsParentFolder();

}  // namespace platform

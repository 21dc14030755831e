// Files and folders on Win32: FindFirstFileW and friends, names in UTF-8.
#include "Platform/windows/Win32.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/Trace.h"

namespace platform {

// The object behind a FindHandle. It owns the Win32 search handle; FindClose releases both.
struct FindState {
  HANDLE search = INVALID_HANDLE_VALUE;
};

namespace {

using win32::Narrow;
using win32::Widen;

// Per thread, so concurrent searches do not overwrite each other's code. Only the Find functions
// set it, and GetLastError below reads it.
thread_local std::uint32_t t_lastError = 0;

// Fills the record of one entry. False when the name does not fit.
bool FillRecord(const WIN32_FIND_DATAW& found, FindData* data) {
  const std::string name = Narrow(found.cFileName);
  // `>=` keeps room for the terminating zero, so a name of exactly sizeof bytes is skipped too.
  if (name.size() >= sizeof data->fileName) {
    OLMIRA_TRACE("FindFile: skipped an entry whose name of %zu bytes does not fit\n", name.size());
    return false;
  }
  *data = FindData{};
  std::memcpy(data->fileName, name.c_str(), name.size() + 1);
  data->attributes = found.dwFileAttributes;
  const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Joins the two 32-bit halves. Folders report 0.
  data->size = isFolder ? 0 : static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                                        found.nFileSizeLow);
  data->modified = win32::UnixSecondsOf(found.ftLastWriteTime);
  return true;
}

// The search's next entry that fits, starting with `found`.
bool NextFitting(HANDLE search, WIN32_FIND_DATAW* found, FindData* data) {
  // Skips entries whose name is too long. It returns false when the search runs out, leaving
  // FindNextFileW's error for the caller to read.
  for (;;) {
    if (FillRecord(*found, data)) return true;
    if (!::FindNextFileW(search, found)) return false;
  }
}

// Drops one trailing separator but keeps a drive root: "C:\Users\" becomes "C:\Users", while "C:\"
// (3 characters) stays.
std::string FolderWithoutSeparator(std::wstring wide) {
  if (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return Narrow(wide);
}

}  // namespace

// On success, *data holds the first entry that fits and the caller must pass the handle to
// FindClose. On failure it returns nullptr with t_lastError set.
FindHandle FindFirstFile(const char* pattern, FindData* data) {
  OLMIRA_ASSERT(pattern != nullptr && data != nullptr);
  if (pattern == nullptr || data == nullptr) {
    t_lastError = ERROR_INVALID_PARAMETER_FS;
    return nullptr;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(Widen(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Win32 names more reasons (a file in the folder's place gives
    // ERROR_INVALID_NAME or ERROR_DIRECTORY); the suite tells two apart.
    const DWORD error = ::GetLastError();
    t_lastError = error == ERROR_FILE_NOT_FOUND_FS ? ERROR_FILE_NOT_FOUND_FS : ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  // A search whose entries all have names that are too long counts as finding nothing. The Win32
  // handle is closed here because no FindState will own it.
  if (!NextFitting(search, &found, data)) {
    ::FindClose(search);
    t_lastError = ERROR_FILE_NOT_FOUND_FS;
    return nullptr;
  }
  return new FindState{search};
}

bool FindNextFile(FindHandle handle, FindData* data) {
  OLMIRA_ASSERT(handle != nullptr && data != nullptr);
  if (handle == nullptr || data == nullptr) {
    t_lastError = ERROR_INVALID_PARAMETER_FS;
    return false;
  }
  WIN32_FIND_DATAW found{};
  if (!::FindNextFileW(handle->search, &found) || !NextFitting(handle->search, &found, data)) {
    // Both a failed FindNextFileW and a search that NextFitting ran through leave the Win32 error
    // set. Anything but the end of the search is reported as a read fault.
    t_lastError = ::GetLastError() == ERROR_NO_MORE_FILES ? ERROR_NO_MORE_FILES : ERROR_READ_FAULT;
    return false;
  }
  return true;
}

void FindClose(FindHandle handle) {
  if (handle == nullptr) return;
  ::FindClose(handle->search);
  delete handle;
}

std::uint32_t GetLastError() { return t_lastError; }

bool GetFileModificationTime(const char* path, std::int64_t* modified) {
  OLMIRA_ASSERT(path != nullptr && modified != nullptr);
  if (path == nullptr || modified == nullptr) return false;
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &attributes)) return false;
  *modified = win32::UnixSecondsOf(attributes.ftLastWriteTime);
  return true;
}

bool PathExists(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  return path != nullptr && ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CanOpenForReading(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  if (path == nullptr) return false;
  // The broad sharing flags let the open succeed while other processes hold the file. The handle
  // only proves access and is closed at once.
  const HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

bool CreateDirectory(const char* path) {
  OLMIRA_ASSERT(path != nullptr);
  return path != nullptr && ::CreateDirectoryW(Widen(path).c_str(), nullptr) != 0;
}

std::string GetTempPath() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  // A return above MAX_PATH is the size the buffer would need, so the fallback is used. A trailing
  // backslash is kept here.
  if (length == 0 || length > MAX_PATH) return "C:\\";
  return Narrow(std::wstring_view(folder, length));
}

std::string GetCurrentDirectory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring folder(needed, L'\0');
  // The first call counted the terminating zero and this one does not, so the resize drops it.
  const DWORD length = ::GetCurrentDirectoryW(needed, folder.data());
  folder.resize(length);
  return FolderWithoutSeparator(folder);
}

std::string GetModuleFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A length equal to the buffer size may mean the name was cut, so the buffer doubles (260,
    // 520, ...) and the call is retried.
    if (length < path.size()) return Narrow(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

std::string GetSystemFolder() {
  wchar_t folder[MAX_PATH + 1];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return "C:\\Windows";
  return FolderWithoutSeparator(std::wstring(folder, length));
}

std::string GetRecordsParentFolder() {
  const std::string windows = GetSystemFolder();
  // Keeps the drive: "D:\Windows" gives "D:\". A folder without a drive letter gives "C:\".
  return windows.size() >= 2 && windows[1] == ':' ? windows.substr(0, 2) + "\\" : std::string("C:\\");
}

}  // namespace platform

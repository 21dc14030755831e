#pragma once
// <windows.h> for the Windows implementation of the platform layer.
//
// The platform headers declare the suite's names for operating-system
// services (RegOpenKeyEx, FindFirstFile, MessageBox, ERROR_SUCCESS, MB_OK,
// KEY_READ, ...), which <windows.h> defines as macros. This header includes
// <windows.h> and then removes every macro that would clash, so a file of
// this folder includes it first and the platform headers after it, and calls
// the Win32 functions by their wide names (RegOpenKeyExW, FindFirstFileW).
// The numbers of the platform's constants equal Win32's, so Win32 results
// pass through unchanged.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {
// The predefined roots, taken before their macros go.
inline ::HKEY const kLocalMachineRoot = HKEY_LOCAL_MACHINE;
inline ::HKEY const kCurrentUserRoot = HKEY_CURRENT_USER;
inline ::HWND const kBroadcastHwnd = HWND_BROADCAST;
}  // namespace platform::win32

// Functions the platform declares under the same names.
#undef CreateDirectory
#undef FindFirstFile
#undef FindNextFile
#undef GetCurrentDirectory
#undef GetModuleFileName
#undef GetTempPath
#undef GetVersionEx
#undef GetPrivateProfileString
#undef WritePrivateProfileString
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef VerQueryValue
#undef MessageBox
#undef RegCreateKeyEx
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef RegDeleteValue
#undef RegEnumKey
#undef RegEnumKeyEx
#undef RegEnumValue
#undef RegQueryInfoKey
#undef RegDeleteKey
#undef RegDeleteTree

// Constants the platform declares under the same names.
#undef HKEY_LOCAL_MACHINE
#undef HKEY_CURRENT_USER
#undef ERROR_SUCCESS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NO_MORE_FILES
#undef ERROR_READ_FAULT
#undef ERROR_INVALID_PARAMETER
#undef ERROR_BUSY
#undef ERROR_MORE_DATA
#undef ERROR_NO_MORE_ITEMS
#undef ERROR_BADDB
#undef ERROR_CANTOPEN
#undef ERROR_DISK_FULL
#undef ERROR_KEY_DELETED
#undef ERROR_KEY_HAS_CHILDREN
#undef KEY_QUERY_VALUE
#undef KEY_SET_VALUE
#undef KEY_CREATE_SUB_KEY
#undef KEY_ENUMERATE_SUB_KEYS
#undef KEY_READ
#undef KEY_WRITE
#undef KEY_ALL_ACCESS
#undef REG_NONE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_BINARY
#undef REG_DWORD
#undef REG_MULTI_SZ
#undef REG_CREATED_NEW_KEY
#undef REG_OPENED_EXISTING_KEY
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_HIDDEN
#undef FILE_ATTRIBUTE_SYSTEM
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_NORMAL
#undef MB_OK
#undef MB_ICONSTOP
#undef IDOK
#undef VER_PLATFORM_WIN32s
#undef VER_PLATFORM_WIN32_WINDOWS
#undef VER_PLATFORM_WIN32_NT

namespace platform::win32 {

// UTF-8 to UTF-16 and back. Bytes that are not valid UTF-8, and unpaired
// surrogates, become U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
inline std::wstring Widen(const char* text) {
  return text == nullptr ? std::wstring() : Widen(std::string_view(text));
}

// 100-nanosecond ticks since 1601 from a FILETIME, and seconds since 1970.
unsigned long long TicksOf(const FILETIME& time);
long long UnixSecondsOf(const FILETIME& time);

}  // namespace platform::win32

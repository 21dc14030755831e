// Placeholder until the SQLite store lands: every operation fails.
#include "Platform/Registry.h"

namespace platform {
// The two hive handles are fixed non-null values that no function here reads.
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(0x80000002u);
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(0x80000001u);
// Creating and opening fail with ERROR_CANTOPEN after writing null through `r`, so `r` must point
// to a handle.
LSTATUS RegCreateKeyEx(HKEY, const char*, const char*, std::uint32_t, HKEY* r, std::uint32_t*) { *r = nullptr; return ERROR_CANTOPEN; }
LSTATUS RegOpenKeyEx(HKEY, const char*, std::uint32_t, HKEY* r) { *r = nullptr; return ERROR_CANTOPEN; }
// Closing succeeds for any handle, including the null ones the open calls hand out.
LSTATUS RegCloseKey(HKEY) { return ERROR_SUCCESS; }
LSTATUS RegQueryValueEx(HKEY, const char*, std::uint32_t*, std::uint8_t*, std::uint32_t*) { return ERROR_CANTOPEN; }
LSTATUS RegSetValueEx(HKEY, const char*, std::uint32_t, const std::uint8_t*, std::uint32_t) { return ERROR_CANTOPEN; }
LSTATUS RegDeleteValue(HKEY, const char*) { return ERROR_CANTOPEN; }
LSTATUS RegEnumKey(HKEY, std::uint32_t, char*, std::uint32_t) { return ERROR_CANTOPEN; }
LSTATUS RegEnumKeyEx(HKEY, std::uint32_t, char*, std::uint32_t*, char*, std::uint32_t*, FileTime*) { return ERROR_CANTOPEN; }
LSTATUS RegEnumValue(HKEY, std::uint32_t, char*, std::uint32_t*, std::uint32_t*, std::uint8_t*, std::uint32_t*) { return ERROR_CANTOPEN; }
LSTATUS RegQueryInfoKey(HKEY, std::uint32_t*, std::uint32_t*, FileTime*) { return ERROR_CANTOPEN; }
LSTATUS RegDeleteKey(HKEY, const char*) { return ERROR_CANTOPEN; }
LSTATUS RegDeleteTree(HKEY, const char*) { return ERROR_CANTOPEN; }
// Every hive has an empty path and, below, is not writable.
std::string RegHivePath(HKEY) { return {}; }
LSTATUS RegCheckHive(HKEY, std::string*) { return ERROR_CANTOPEN; }
bool RegHiveWritable(HKEY) { return false; }
// Closing the hives has nothing to release.
void RegCloseHives() {}
// The given function is never called; the transaction fails before any work is done.
LSTATUS RegTransaction(HKEY, const std::function<LSTATUS()>&) { return ERROR_CANTOPEN; }
}  // namespace platform

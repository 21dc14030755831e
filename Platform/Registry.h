#pragma once
// The settings registry store: a hierarchical store of keys holding typed
// values, shared by every program of the suite.
//
// Two roots, each one hive (an SQLite database file):
//   HKEY_LOCAL_MACHINE  $OLMIRA_MACHINE_HIVE, default /var/lib/olmira/machine.hive
//   HKEY_CURRENT_USER   $OLMIRA_USER_HIVE,    default $XDG_CONFIG_HOME/olmira/user.hive
//                                             ($XDG_CONFIG_HOME defaults to ~/.config)
// A hive is opened on first use and kept open (one connection per hive per
// process). The user hive is created, readable by its owner only, when it is
// missing; the machine hive is created only through a create operation by a
// process that may write its folder. A hive file the process may not write
// (or one without any write permission bit, even for root) is opened
// read-only: creates and writes then fail with ERROR_ACCESS_DENIED.
//
// Paths: key paths are separated by '\'. A trailing '\' is ignored and a
// doubled '\' acts as one; a leading '\' fails. A whole path holds at most
// 260 characters and one name at most 255. Names (keys and values) compare
// without regard to ASCII case and keep the case they were created with.
//
// Order: subkeys enumerate in case-insensitive name order, values in creation
// order. Indexes are stable while nothing changes.
//
// Every function returns ERROR_SUCCESS (0) or a non-zero error code.
// Every write is one transaction: a crash leaves the hive as before it.
//
// Thread-safety: the functions may be called from any thread; calls on one
// hive are serialised. A handle must not be used after RegCloseKey.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace platform {

struct RegistryKey;
using HKEY = RegistryKey*;
using LSTATUS = long;

// Predefined roots. They never need closing.
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CURRENT_USER;

// Results.
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;     // key or value missing
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;      // handle lacks the right, or hive read-only
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_BUSY = 170;             // another process kept the hive locked too long
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;        // caller's buffer too small
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;    // enumeration index past the end
constexpr LSTATUS ERROR_KEY_DELETED = 1018;     // the handle's key was deleted meanwhile
constexpr LSTATUS ERROR_KEY_HAS_CHILDREN = 1020;
constexpr LSTATUS ERROR_BADDB = 1009;           // the file is not a hive, or is damaged
constexpr LSTATUS ERROR_CANTOPEN = 1011;        // the hive cannot be opened or created

// Access rights of a handle.
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types. Other numbers are carried as raw bytes.
constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_MULTI_SZ = 7;

// Dispositions reported by RegCreateKeyEx.
constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

constexpr std::uint32_t kMaxKeyPath = 260;   // characters of a whole path
constexpr std::uint32_t kMaxName = 255;      // characters of one key or value name

// A point in time: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
  std::uint64_t ticks = 0;
  friend bool operator==(FileTime, FileTime) = default;
};
FileTime FileTimeNow();
FileTime FileTimeFromUnix(std::time_t seconds);
// Converts to local calendar fields (the process's time zone).
bool FileTimeToLocalTm(FileTime time, std::tm* local);

// Opens the key `subKey` below `parent`, creating every missing level.
// `keyClass` is stored on keys it creates (may be null). `disposition` may be null.
// REQUIRES: result != nullptr. On failure *result is nullptr.
LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, const char* keyClass,
                       std::uint32_t access, HKEY* result, std::uint32_t* disposition = nullptr);

// Opens an existing key. A null or empty subKey opens `parent` again.
LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, std::uint32_t access, HKEY* result);

// Releases a handle; closing a predefined root does nothing.
LSTATUS RegCloseKey(HKEY key);

// Reads a value (null or empty name: the default value). `type`, `data` may be
// null; with data null the size needed is put in *dataSize. A buffer that is
// too small gets nothing: ERROR_MORE_DATA and *dataSize = size needed. A REG_SZ
// stored without its terminating zero reads back with one added.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, std::uint32_t* type,
                        std::uint8_t* data, std::uint32_t* dataSize);

// Creates or replaces a value.
LSTATUS RegSetValueEx(HKEY key, const char* valueName, std::uint32_t type,
                      const std::uint8_t* data, std::uint32_t dataSize);

LSTATUS RegDeleteValue(HKEY key, const char* valueName);

// Name of the subkey at `index` into `name` (capacity in characters, zero included).
// A capacity of exactly the name's length is too small.
LSTATUS RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t nameCapacity);

// As RegEnumKey; *nameLength is the capacity on entry and the length without
// the zero on success. keyClass/classLength/lastWrite may be null.
LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     char* keyClass, std::uint32_t* classLength, FileTime* lastWrite);

// Name, type and data of the value at `index`. Fails with ERROR_MORE_DATA when
// the name or the data does not fit. type/data/dataSize may be null.
LSTATUS RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize);

// Counts and last-write time; each output may be null.
LSTATUS RegQueryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount,
                        FileTime* lastWrite);

// Deletes the key at the relative path `subKey` below `key`. A key that still
// has subkeys is not deleted (ERROR_KEY_HAS_CHILDREN).
LSTATUS RegDeleteKey(HKEY key, const char* subKey);

// Deletes a key and everything below it (administrator tools, imports).
LSTATUS RegDeleteTree(HKEY key, const char* subKey);

// Where the hive of a root lives, after the environment is applied.
std::string RegHivePath(HKEY root);

// Opens (for the user root: creates if missing) the hive of `root` and tells
// whether it can be used. On failure `problem` receives a sentence for users.
LSTATUS RegCheckHive(HKEY root, std::string* problem);

// Whether the hive of `root` accepts writes.
bool RegHiveWritable(HKEY root);

// Closes both hives; the next use opens them again, reading the environment
// anew. For tests and tools. REQUIRES: no handle is open.
void RegCloseHives();

// Runs `work` as one transaction on the hive of `root`: every write inside
// either lands whole or not at all (imports). Returns the status of `work`,
// or the commit's error. Nested calls join the outer transaction.
LSTATUS RegTransaction(HKEY root, const std::function<LSTATUS()>& work);

}  // namespace platform

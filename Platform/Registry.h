#pragma once
// The settings registry store: a hierarchical store of keys holding typed
// values, shared by every program of the suite.
//
// Two roots, each one hive (an SQLite database file):
//   HKEY_LOCAL_MACHINE  $OLMIRA_MACHINE_HIVE, default /var/lib/olmira/machine.hive
//   HKEY_CURRENT_USER   $OLMIRA_USER_HIVE,    default $XDG_CONFIG_HOME/olmira/user.hive
//                                             ($XDG_CONFIG_HOME defaults to ~/.config)
// The environment is read when a hive is first opened. A hive is then kept
// open (one connection per hive per process). The user hive (with its folder)
// is created, readable by its owner only (0600, folder 0700), when it is
// missing; the machine hive (0644) only by a create operation
// (RegCreateKeyEx, RegSetValueEx or RegTransaction on the root) of a process
// that may write its folder: any other use of a missing machine hive fails
// with ERROR_FILE_NOT_FOUND and creates nothing. A hive file the process may
// not write (or one without any write permission bit, even for root) is
// opened read-only: creates and writes then fail with ERROR_ACCESS_DENIED.
// A hive whose journal files cannot be made for want of space (a full disk)
// is read as it stands, and creates and writes fail with ERROR_DISK_FULL, as
// does any write that runs out of space.
// A file that is not a hive (another program's database, a damaged or
// foreign file) is refused with ERROR_BADDB and never written to.
//
// Paths: key paths are separated by '\'. A trailing '\' is ignored and a
// doubled '\' acts as one; a leading '\' fails (ERROR_INVALID_PARAMETER). A
// path argument holds at most 260 characters and one name at most 255 (key
// and value names alike). Names compare without regard to case, ASCII letters
// only ('a' matches 'A'; other bytes, including those of multi-byte UTF-8
// characters, must match exactly), and keep the case they were created with.
//
// Order: subkeys enumerate in case-insensitive name order (names compared as
// if upper-cased, so '_' sorts after the letters), values in creation order;
// a replaced value keeps its place. Indexes are stable while nothing changes;
// any change, by this process or another one, shows at the next call.
//
// Rights: reading values and RegQueryInfoKey need KEY_QUERY_VALUE;
// enumerating subkeys KEY_ENUMERATE_SUB_KEYS; setting and deleting values
// KEY_SET_VALUE; creating a missing subkey below a handle KEY_CREATE_SUB_KEY;
// RegDeleteKey and RegDeleteTree need KEY_SET_VALUE or KEY_CREATE_SUB_KEY on
// the handle. Predefined roots have every right. Opening or creating with a
// write right (KEY_SET_VALUE, KEY_CREATE_SUB_KEY) fails on a read-only hive.
//
// Last-write time: a key's time moves (always forward) when one of its values
// is set to a new type or content or is deleted, and when a direct subkey is
// created or deleted; opening, reading and enumerating never move it, nor
// does setting a value to what it already holds.
//
// Every function returns ERROR_SUCCESS (0) or a non-zero error code. A call
// that fails leaves its output arguments as they were (Windows may change
// some), except where a function says otherwise: *result of the create and
// open calls becomes nullptr, and ERROR_MORE_DATA tells the size needed.
// Every write is one transaction: a process killed in the middle leaves the
// hive as before it. Several processes may read and write one hive at once; a
// writer waits up to 10 seconds for another one (then ERROR_BUSY).
//
// Thread-safety: the functions may be called from any thread; calls on one
// hive are serialised. A handle must not be used after RegCloseKey. A handle
// whose key was deleted (by any process) fails with ERROR_KEY_DELETED; one
// that outlived RegCloseHives, or that a forked child inherited, fails with
// ERROR_INVALID_HANDLE (a forked child opens the hives anew on first use).

// On Windows (Platform/windows/Registry.cpp) the functions work on the real
// registry through advapi32; names and string data are converted between
// UTF-8 and UTF-16, and sizes are counted in UTF-8 bytes. The path rules,
// the rights above, unchanged sets, ERROR_KEY_HAS_CHILDREN and the
// read-snapshot refusal are kept there as here. Deliberate differences:
//   - names fold by Windows's Unicode case rules, not by ASCII letters only;
//   - order is the registry's: subkeys case-insensitively (Wine compares them
//     lower-cased, so there '_' sorts before the letters), values in creation
//     order (Wine: in name order);
//   - RegTransaction runs its work under a process-wide lock but cannot undo
//     it: a failed work leaves its earlier writes in place;
//   - RegReadSnapshot gives no snapshot: other processes' writes may show;
//   - RegHivePath gives the root's name; RegCloseHives does nothing;
//     RegCheckHive and RegHiveWritable try the root's "Software" key.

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
constexpr LSTATUS ERROR_DISK_FULL = 112;        // no space left for the hive or its journal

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

// Opens the key `subKey` below `parent`, creating every missing level, all in
// one transaction. `keyClass` is stored on keys it creates (null: the empty
// class). A null or empty subKey opens `parent` again. `disposition` may be null.
// On a read-only hive it only opens an existing key, and only with an access
// without write rights. The caller owns the handle (RegCloseKey).
// REQUIRES: result != nullptr. On failure *result is nullptr.
LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, const char* keyClass,
                       std::uint32_t access, HKEY* result, std::uint32_t* disposition = nullptr);

// Opens an existing key. A null or empty subKey opens `parent` again.
LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, std::uint32_t access, HKEY* result);

// Releases a handle; closing a predefined root does nothing. A handle closed
// already, or a value that never was a handle, gives ERROR_INVALID_HANDLE and
// touches nothing; so does any other call on a closed handle (as long as no
// new handle has taken its place: handles are addresses and may be reused).
LSTATUS RegCloseKey(HKEY key);

// Reads a value (null or empty name: the default value). `type`, `data` may be
// null; with data null the size needed is put in *dataSize. A buffer that is
// too small gets nothing: ERROR_MORE_DATA and *dataSize = size needed. A REG_SZ
// stored without its terminating zero reads back with one added.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, std::uint32_t* type,
                        std::uint8_t* data, std::uint32_t* dataSize);

// Creates or replaces a value (null or empty name: the default value). A value
// set to the type and bytes it already holds is left alone. data may be null
// only when dataSize is 0.
LSTATUS RegSetValueEx(HKEY key, const char* valueName, std::uint32_t type,
                      const std::uint8_t* data, std::uint32_t dataSize);

LSTATUS RegDeleteValue(HKEY key, const char* valueName);

// Name of the subkey at `index` into `name` (capacity in characters, zero included).
// A capacity of exactly the name's length is too small (ERROR_MORE_DATA,
// nothing written). Past the last subkey: ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t nameCapacity);

// As RegEnumKey; *nameLength is the capacity on entry and the length without
// the zero on success (unchanged on failure). keyClass/classLength/lastWrite
// may be null; a class that does not fit *classLength fails as a name does.
LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     char* keyClass, std::uint32_t* classLength, FileTime* lastWrite);

// Name, type and data of the value at `index`. Fails with ERROR_MORE_DATA when
// the name or the data does not fit (nothing written; *dataSize then tells
// the size the data needs, whichever of the two did not fit). *nameLength as with RegEnumKeyEx. type/data/dataSize may
// be null (data needs dataSize); a REG_SZ reads back as RegQueryValueEx gives it.
LSTATUS RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize);

// Counts and last-write time (UTC; FileTimeToLocalTm converts it); each
// output may be null.
LSTATUS RegQueryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount,
                        FileTime* lastWrite);

// Deletes the key at the relative path `subKey` below `key`, with its values.
// A key that still has subkeys is not deleted (ERROR_KEY_HAS_CHILDREN). A null
// or empty subKey is refused (ERROR_INVALID_PARAMETER): it would name `key`
// itself. Open handles of the deleted key fail from then on.
LSTATUS RegDeleteKey(HKEY key, const char* subKey);

// Deletes a key and everything below it (administrator tools, imports). A
// null or empty subKey deletes every subkey and value of `key`, keeping it.
LSTATUS RegDeleteTree(HKEY key, const char* subKey);

// Where the hive of a root lives, after the environment is applied.
std::string RegHivePath(HKEY root);

// Opens (for the user root: creates if missing) the hive of `root` and tells
// whether it can be used: ERROR_FILE_NOT_FOUND for a missing machine hive,
// ERROR_BADDB for a file that is not a hive or is damaged, ERROR_ACCESS_DENIED
// or ERROR_CANTOPEN when it cannot be reached. `problem` (may be null)
// receives a sentence for users naming the file, or is emptied on success.
LSTATUS RegCheckHive(HKEY root, std::string* problem);

// Whether the hive of `root` accepts writes (a missing machine hive: whether a
// create could make it).
bool RegHiveWritable(HKEY root);

// Closes both hives; the next use opens them again, reading the environment
// anew. For tests and tools. REQUIRES: no handle is in use and no other thread
// is calling the store (handles left open fail with ERROR_INVALID_HANDLE).
void RegCloseHives();

// Runs `work` as one transaction on the hive of `root`: every write inside
// either lands whole or not at all (imports). It commits when `work` returns
// ERROR_SUCCESS and rolls back otherwise. Returns the status of `work`, or the
// commit's error (ERROR_ACCESS_DENIED on a read-only hive). A nested call runs
// inside the outer transaction; when it fails, only its own writes are undone.
// Other threads wait while `work` runs.
LSTATUS RegTransaction(HKEY root, const std::function<LSTATUS()>& work);

// Runs `work` inside one read transaction of the hive of `root`: every read it
// makes sees one consistent snapshot, and a long walk over many keys pays for
// one lock instead of one per call. Writes to that hive inside it fail with
// ERROR_ACCESS_DENIED. Returns the status of `work`, or why the hive could not
// be read (ERROR_FILE_NOT_FOUND when it does not exist).
LSTATUS RegReadSnapshot(HKEY root, const std::function<LSTATUS()>& work);

}  // namespace platform

// The registry on Win32: the suite's calls over advapi32's wide Reg*
// functions on the real registry, with names and string data converted
// between UTF-8 and UTF-16, and the store's rules kept where Win32 differs
// (path syntax and limits, unchanged sets, deleting a key with subkeys,
// buffer sizes counted in UTF-8 bytes).
#include "Platform/windows/Win32.h"

#include <winternl.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Registry.h"
#include "Platform/linux/RegistryPath.h"

namespace platform {

// Both roots are fixed handle values compared by value here, in RegCloseKey, HasRight, RegHivePath
// and the transaction calls, and handed to Win32 through Native.
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(win32::kLocalMachineRoot);
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(win32::kCurrentUserRoot);

namespace {

using win32::Narrow;
using win32::Widen;

// Inside RegReadSnapshot, writes of this thread are refused.
thread_local int t_snapshotDepth = 0;
// RegTransaction: one at a time in the process.
std::recursive_mutex g_transactionLock;

::HKEY Native(HKEY key) { return reinterpret_cast<::HKEY>(key); }

// Only these three types are converted between UTF-8 and UTF-16 on read and write; the data of
// every other type passes as raw bytes.
bool IsString(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The path in the store's syntax, re-joined for Win32: doubled and trailing
// separators dropped, limits checked.
LSTATUS NormalizedPath(const char* path, std::wstring* wide) {
  // SplitKeyPath checks syntax and limits; its status is returned unchanged, so Win32 never sees a
  // path the store refuses.
  registry::KeyPath names;
  const LSTATUS status = registry::SplitKeyPath(path, &names);
  if (status != ERROR_SUCCESS) return status;
  std::string joined;
  for (std::string_view name : names.names()) {
    if (!joined.empty()) joined.push_back('\\');
    joined.append(name);
  }
  *wide = Widen(joined);
  return ERROR_SUCCESS;
}

// A value's data as the caller sees it: strings in UTF-8 and ending with a
// zero (added when stored without one), other types as stored.
std::vector<std::uint8_t> CallerData(std::uint32_t type, const std::vector<BYTE>& stored) {
  if (!IsString(type)) return std::vector<std::uint8_t>(stored.begin(), stored.end());
  // The byte count is divided by the size of wchar_t, so an odd last byte is left out.
  std::wstring_view wide(reinterpret_cast<const wchar_t*>(stored.data()), stored.size() / sizeof(wchar_t));
  // Stored L"ab" with its zero (6 bytes) and without it (4 bytes) both give the caller 'a', 'b',
  // 0. Only one final zero is taken off and one added, so the inner zeros of REG_MULTI_SZ pass
  // through.
  const bool hadZero = !wide.empty() && wide.back() == L'\0';
  if (hadZero) wide.remove_suffix(1);
  const std::string narrow = Narrow(wide);
  std::vector<std::uint8_t> data(narrow.begin(), narrow.end());
  data.push_back(0);
  return data;
}

// Copies `data` to the caller's buffer under the store's rules.
LSTATUS Deliver(const std::vector<std::uint8_t>& data, std::uint8_t* buffer, std::uint32_t* size) {
  // Without a size only a call without a buffer is accepted; it merely checks that the value can
  // be read.
  if (size == nullptr) return buffer == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const auto needed = static_cast<std::uint32_t>(data.size());
  // A buffer too small gets nothing copied and learns the size needed; a null buffer just learns
  // the size.
  if (buffer != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (buffer != nullptr && !data.empty()) std::memcpy(buffer, data.data(), data.size());
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS ReadStored(::HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* stored) {
  // The first call, with an empty vector, asks only the size; after resizing it reads again, and
  // repeats if the value grew in between.
  for (;;) {
    DWORD size = static_cast<DWORD>(stored->size());
    const LSTATUS status =
        ::RegQueryValueExW(key, name.c_str(), nullptr, type, stored->empty() ? nullptr : stored->data(), &size);
    // Done when data was actually read, or when the value is zero bytes long; success with an
    // empty vector and a nonzero size only reported the length.
    if (status == ERROR_SUCCESS && (!stored->empty() || size == 0)) {
      stored->resize(size);
      return status;
    }
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
    // At least one byte, so the next call passes a real buffer even when the reported size is 0.
    stored->resize(size == 0 ? 1 : size);
  }
}

// Copies a UTF-8 name into a caller's buffer of `*capacity` characters (the
// zero included); *capacity becomes the length on success.
LSTATUS DeliverName(const std::string& name, char* buffer, std::uint32_t* capacity) {
  if (buffer == nullptr || capacity == nullptr) return ERROR_INVALID_PARAMETER;
  // A name "abc" needs a capacity of 4; with 3 the result is ERROR_MORE_DATA and *capacity is left
  // unchanged.
  if (name.size() + 1 > *capacity) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *capacity = static_cast<std::uint32_t>(name.size());
  return ERROR_SUCCESS;
}

// Every write checks this first, so work run inside a snapshot cannot change what it reads.
LSTATUS RefuseInSnapshot() { return t_snapshotDepth > 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; }

// Whether the handle was opened with one of `rights` (predefined roots have
// every right). Win32 checks the right to create a subkey only on Windows,
// not under Wine, and deleting a key needs no right on the parent's handle
// at all; the store asks for them on every system.
bool HasRight(HKEY key, std::uint32_t rights) {
  // Roots cannot be queried as objects here and are treated as having every right.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return true;
  PUBLIC_OBJECT_BASIC_INFORMATION information{};
  // NtQueryObject gives the access mask the handle was opened with.
  if (::NtQueryObject(Native(key), ObjectBasicInformation, &information, sizeof information, nullptr) != 0) {
    return true;  // unknown: Win32 decides
  }
  // One granted right out of `rights` is enough.
  return (information.GrantedAccess & rights) != 0;
}

}  // namespace

FileTime FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  // FILETIME counts 100-nanosecond ticks since its own epoch.
  return FileTime{win32::TicksOf(now)};
}

FileTime FileTimeFromUnix(std::time_t seconds) {
  // The constant is the offset in seconds between the Unix epoch and the FILETIME epoch, and ticks
  // are 10,000,000 a second: Unix time 0 becomes 11644473600 × 10,000,000 ticks. Times at or
  // before the FILETIME epoch become 0.
  const long long since1601 = static_cast<long long>(seconds) + 11644473600LL;
  return FileTime{since1601 <= 0 ? 0 : static_cast<std::uint64_t>(since1601) * 10000000ULL};
}

bool FileTimeToLocalTm(FileTime time, std::tm* local) {
  if (local == nullptr) return false;
  // The inverse of FileTimeFromUnix: whole seconds of ticks less the offset, with any fraction of
  // a second dropped.
  const auto unixSeconds = static_cast<__time64_t>(time.ticks / 10000000ULL) - 11644473600LL;
  return _localtime64_s(local, &unixSeconds) == 0;
}

LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, const char* keyClass, std::uint32_t access, HKEY* result,
                       std::uint32_t* disposition) {
  // The result is cleared first, so on every failure after this point the caller holds a null
  // handle.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  std::wstring path;
  if (LSTATUS status = NormalizedPath(subKey, &path); status != ERROR_SUCCESS) return status;
  ::HKEY opened = nullptr;
  if (!HasRight(parent, KEY_CREATE_SUB_KEY)) {
    // Without the right to create, only an existing key opens.
    const LSTATUS status = ::RegOpenKeyExW(Native(parent), path.c_str(), 0, access, &opened);
    // A missing key is reported as access denied, since the caller had no right to create it.
    if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : status;
    *result = reinterpret_cast<HKEY>(opened);
    if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  std::wstring wideClass = Widen(keyClass);
  DWORD how = 0;
  // An empty class is passed as null. REG_OPTION_NON_VOLATILE keeps the key across restarts; how
  // receives whether the key was created or already existed.
  const LSTATUS status = ::RegCreateKeyExW(Native(parent), path.c_str(), 0, wideClass.empty() ? nullptr : wideClass.data(),
                                           REG_OPTION_NON_VOLATILE, access, nullptr, &opened, &how);
  if (status != ERROR_SUCCESS) return status;
  *result = reinterpret_cast<HKEY>(opened);
  if (disposition != nullptr) *disposition = how;
  return ERROR_SUCCESS;
}

// Opening only reads, so it is allowed inside a snapshot; the requested access goes to Win32
// unchanged.
LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, std::uint32_t access, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::wstring path;
  if (LSTATUS status = NormalizedPath(subKey, &path); status != ERROR_SUCCESS) return status;
  ::HKEY opened = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(Native(parent), path.c_str(), 0, access, &opened);
  if (status == ERROR_SUCCESS) *result = reinterpret_cast<HKEY>(opened);
  return status;
}

LSTATUS RegCloseKey(HKEY key) {
  // The roots are not handles this code opened, so there is nothing to close.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  return ::RegCloseKey(Native(key));
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, std::uint32_t* type, std::uint8_t* data,
                        std::uint32_t* dataSize) {
  if (LSTATUS status = registry::CheckValueName(valueName); status != ERROR_SUCCESS) return status;
  // Data without a size is refused; a size without data asks only for the length.
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD storedType = 0;
  std::vector<BYTE> stored;
  const LSTATUS status = ReadStored(Native(key), Widen(valueName), &storedType, &stored);
  if (status != ERROR_SUCCESS) return status;
  // Sizes are those of the converted data: a REG_SZ "é" stored as 4 bytes (the character and its
  // zero) needs 3 bytes here, two for é in UTF-8 and the zero.
  const LSTATUS delivered = Deliver(CallerData(storedType, stored), data, dataSize);
  // The type is reported only on success, not with ERROR_MORE_DATA.
  if (delivered == ERROR_SUCCESS && type != nullptr) *type = storedType;
  return delivered;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, std::uint32_t type, const std::uint8_t* data,
                      std::uint32_t dataSize) {
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  if (LSTATUS status = registry::CheckValueName(valueName); status != ERROR_SUCCESS) return status;
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes;
  if (IsString(type)) {
    // Exactly dataSize bytes are converted, so the caller decides whether a final zero is part of
    // the stored string.
    const std::wstring wide = Widen(std::string_view(reinterpret_cast<const char*>(data), dataSize));
    const auto* first = reinterpret_cast<const BYTE*>(wide.data());
    bytes.assign(first, first + wide.size() * sizeof(wchar_t));
  } else if (dataSize != 0) {
    bytes.assign(data, data + dataSize);
  }
  const std::wstring name = Widen(valueName);
  // Win32 moves the key's last-write time even when nothing changes; the
  // store does not.
  DWORD storedType = 0;
  std::vector<BYTE> stored;
  // The comparison is on the stored bytes and the type, so a string that differs only by a final
  // zero still counts as a change and is written.
  if (ReadStored(Native(key), name, &storedType, &stored) == ERROR_SUCCESS && storedType == type &&
      stored == bytes) {
    return ERROR_SUCCESS;
  }
  return ::RegSetValueExW(Native(key), name.c_str(), 0, type, bytes.empty() ? nullptr : bytes.data(),
                          static_cast<DWORD>(bytes.size()));
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName) {
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  if (LSTATUS status = registry::CheckValueName(valueName); status != ERROR_SUCCESS) return status;
  return ::RegDeleteValueW(Native(key), Widen(valueName).c_str());
}

LSTATUS RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t nameCapacity) {
  // A copy, so the caller's capacity is not overwritten; class and last-write time are not asked
  // for.
  std::uint32_t capacity = nameCapacity;
  return RegEnumKeyEx(key, index, name, &capacity, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength, char* keyClass,
                     std::uint32_t* classLength, FileTime* lastWrite) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  // Room for the longest name plus its zero.
  wchar_t wideName[kMaxName + 1];
  DWORD wideLength = kMaxName + 1;
  // Room for 1024 characters of class; a longer class makes RegEnumKeyExW fail, and that status is
  // returned.
  std::vector<wchar_t> wideClass(1024);
  DWORD wideClassLength = static_cast<DWORD>(wideClass.size());
  FILETIME written{};
  const LSTATUS status = ::RegEnumKeyExW(Native(key), index, wideName, &wideLength, nullptr, wideClass.data(),
                                         &wideClassLength, &written);
  if (status != ERROR_SUCCESS) return status;
  const std::string narrowName = Narrow(std::wstring_view(wideName, wideLength));
  // The name is checked before anything is copied, so on ERROR_MORE_DATA the caller's buffers are
  // untouched.
  if (narrowName.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  if (keyClass != nullptr) {
    // A class buffer without a length counts as capacity 0, which DeliverName answers with
    // ERROR_MORE_DATA.
    std::uint32_t capacity = classLength != nullptr ? *classLength : 0;
    const LSTATUS classStatus =
        DeliverName(Narrow(std::wstring_view(wideClass.data(), wideClassLength)), keyClass, &capacity);
    if (classStatus != ERROR_SUCCESS) return classStatus;
    if (classLength != nullptr) *classLength = capacity;
  }
  // This cannot fail: the name was checked to fit above, and both pointers were checked at entry.
  DeliverName(narrowName, name, nameLength);
  if (lastWrite != nullptr) lastWrite->ticks = win32::TicksOf(written);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength, std::uint32_t* type,
                     std::uint8_t* data, std::uint32_t* dataSize) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  wchar_t wideName[kMaxName + 1];
  // Starts at 256 bytes and grows to double or to the reported size, whichever is larger: 256 with
  // 1000 reported gives 1000, 256 with 300 reported gives 512.
  std::vector<BYTE> stored(256);
  DWORD storedType = 0;
  LSTATUS status = ERROR_MORE_DATA;
  DWORD wideLength = 0;
  while (status == ERROR_MORE_DATA) {
    // Reset on each round, since RegEnumValueW overwrites the length it is given.
    wideLength = kMaxName + 1;
    DWORD size = static_cast<DWORD>(stored.size());
    status = ::RegEnumValueW(Native(key), index, wideName, &wideLength, nullptr, &storedType, stored.data(), &size);
    if (status == ERROR_MORE_DATA) stored.resize(stored.size() * 2 > size ? stored.size() * 2 : size);
    if (status == ERROR_SUCCESS) stored.resize(size);
  }
  if (status != ERROR_SUCCESS) return status;
  const std::vector<std::uint8_t> callerData = CallerData(storedType, stored);
  const std::string narrowName = Narrow(std::wstring_view(wideName, wideLength));
  const bool nameFits = narrowName.size() + 1 <= *nameLength;
  const bool dataFits = data == nullptr || *dataSize >= callerData.size();
  // Nothing is copied unless both the name and the data fit.
  if (!nameFits || !dataFits) {
    // The size needed is told in both cases, so a caller can grow its buffer.
    if (dataSize != nullptr) *dataSize = static_cast<std::uint32_t>(callerData.size());
    return ERROR_MORE_DATA;
  }
  DeliverName(narrowName, name, nameLength);
  // This cannot fail once dataFits holds; with a null data pointer it only reports the size.
  Deliver(callerData, data, dataSize);
  if (type != nullptr) *type = storedType;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount, FileTime* lastWrite) {
  DWORD subKeys = 0;
  DWORD values = 0;
  FILETIME written{};
  // Only the counts and the time are asked for; the other outputs are passed as null.
  const LSTATUS status = ::RegQueryInfoKeyW(Native(key), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, &written);
  if (status != ERROR_SUCCESS) return status;
  if (subKeyCount != nullptr) *subKeyCount = subKeys;
  if (valueCount != nullptr) *valueCount = values;
  if (lastWrite != nullptr) lastWrite->ticks = win32::TicksOf(written);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey) {
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  // An empty subkey would name the key itself, which this call does not delete.
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  // Either right on the parent's handle is enough, as HasRight checks.
  if (!HasRight(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  std::wstring path;
  if (LSTATUS status = NormalizedPath(subKey, &path); status != ERROR_SUCCESS) return status;
  // Win32 answers a key with subkeys with ERROR_ACCESS_DENIED; say why.
  ::HKEY target = nullptr;
  // The key is opened only to count its subkeys and is closed before the delete.
  LSTATUS status = ::RegOpenKeyExW(Native(key), path.c_str(), 0, KEY_READ, &target);
  if (status != ERROR_SUCCESS) return status;
  DWORD subKeys = 0;
  status = ::RegQueryInfoKeyW(target, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  ::RegCloseKey(target);
  // When the count cannot be read, the delete is still attempted and Win32's answer is returned.
  if (status == ERROR_SUCCESS && subKeys > 0) return ERROR_KEY_HAS_CHILDREN;
  return ::RegDeleteKeyW(Native(key), path.c_str());
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey) {
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  if (!HasRight(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  std::wstring path;
  if (LSTATUS status = NormalizedPath(subKey, &path); status != ERROR_SUCCESS) return status;
  // An empty path removes only the key's contents; the key itself stays.
  if (path.empty()) return ::RegDeleteTreeW(Native(key), nullptr);
  // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyW.
  LSTATUS status = ::RegDeleteTreeW(Native(key), path.c_str());
  if (status == ERROR_SUCCESS) {
    status = ::RegDeleteKeyW(Native(key), path.c_str());
    // A key already gone after its tree was removed counts as deleted.
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  return status;
}

std::string RegHivePath(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  // Other handles give an empty name, so RegCheckHive's message then starts with the separator
  // alone.
  return {};
}

LSTATUS RegCheckHive(HKEY root, std::string* problem) {
  if (problem != nullptr) problem->clear();
  ::HKEY opened = nullptr;
  // A hive counts as usable when its Software key opens for reading.
  const LSTATUS status = ::RegOpenKeyExW(Native(root), L"Software", 0, KEY_READ, &opened);
  if (status == ERROR_SUCCESS) {
    ::RegCloseKey(opened);
  } else if (problem != nullptr) {
    *problem = "Cannot open " + RegHivePath(root) + "\\Software (error " + std::to_string(status) + ").";
  }
  return status;
}

bool RegHiveWritable(HKEY root) {
  ::HKEY opened = nullptr;
  // Opening with both rights tests them without writing anything; the handle is closed at once.
  if (::RegOpenKeyExW(Native(root), L"Software", 0, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &opened) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(opened);
  return true;
}

// Nothing is held open between calls on Windows, so there is nothing to close.
void RegCloseHives() {}

// Only the two roots are accepted, and not inside a snapshot. The recursive mutex lets work start
// a nested transaction on the same thread while other threads wait; this call undoes nothing if
// work fails.
LSTATUS RegTransaction(HKEY root, const std::function<LSTATUS()>& work) {
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  if (LSTATUS refused = RefuseInSnapshot(); refused != ERROR_SUCCESS) return refused;
  std::lock_guard<std::recursive_mutex> guard(g_transactionLock);
  return work();
}

LSTATUS RegReadSnapshot(HKEY root, const std::function<LSTATUS()>& work) {
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  // The depth is counted per thread, so nested snapshots keep writes refused until the outermost
  // one returns.
  ++t_snapshotDepth;
  const LSTATUS status = work();
  --t_snapshotDepth;
  return status;
}

}  // namespace platform

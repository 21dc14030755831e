// The registry store's operations: handles, access rights, the capacity rules
// of reads and enumerations, and the last-write rules, on top of the hives.
#include "Platform/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_set>

#include "Platform/Trace.h"
#include "RegistryHive.h"
#include "RegistryPath.h"

namespace platform {

// An open key: the hive it lives in, the key's id there and the rights it was
// opened with. Predefined roots are two objects that are never filled; they
// stand for the root key of their hive.
struct RegistryKey {
  // Shared, so an open handle keeps the hive object alive after RegCloseHives drops the slot's
  // reference; Resolve then finds it closed.
  std::shared_ptr<registry::Hive> hive;
  // Not used for the predefined roots: Resolve gives them registry::kRootKeyId.
  std::int64_t id = 0;
  // Fixed when the handle is made and checked by each operation against the rights it needs.
  std::uint32_t access = 0;
};

namespace {

using registry::Hive;
using registry::Root;

// Only the addresses of these two matter, since they become HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER; their fields stay empty.
RegistryKey g_machineRoot;
RegistryKey g_userRoot;

// Asking for either right on a hive that refuses writes fails at open or create time, before any
// path is walked.
constexpr std::uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// One hive per root, opened on first use.
struct HiveSlot {
  std::mutex lock;
  std::shared_ptr<Hive> hive;
};
// Indexed by the numeric value of Root through SlotOf, so each Root value must convert to 0 or 1.
std::array<HiveSlot, 2> g_slots;

HiveSlot& SlotOf(Root root) { return g_slots[static_cast<std::size_t>(root)]; }

// Every handle this process has made and not closed yet. A handle closed
// twice, or an address that never was one, is told apart from a live handle
// before anything reads or frees it.
struct LiveHandles {
  std::mutex lock;
  std::unordered_set<const RegistryKey*> keys;
};
LiveHandles& Live() {
  static LiveHandles* live = new LiveHandles;  // never destroyed: handles may be closed at exit
  return *live;
}

// Compares only the pointer value and never reads the key, so a freed or foreign address can be
// tested.
bool IsLive(const RegistryKey* key) {
  LiveHandles& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  return live.keys.count(key) != 0;
}

std::string HomeFolder() {
  // An empty HOME counts as unset and falls back to the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  // If the entry needs more than this buffer, or there is no entry, the result is empty, and
  // PathFromEnvironment then gives an empty user path.
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::string PathFromEnvironment(Root root) {
  if (root == Root::kMachine) {
    const char* path = std::getenv("OLMIRA_MACHINE_HIVE");
    return path != nullptr && *path != '\0' ? path : "/var/lib/olmira/machine.hive";
  }
  if (const char* path = std::getenv("OLMIRA_USER_HIVE"); path != nullptr && *path != '\0') {
    return path;
  }
  // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // For example, XDG_CONFIG_HOME="cfg" is ignored and the path becomes
  // $HOME/.config/olmira/user.hive.
  std::string folder = config != nullptr && config[0] == '/' ? std::string(config) : std::string();
  if (folder.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.config";
  }
  return folder + "/olmira/user.hive";
}

// Compares by address alone; any other HKEY is taken for a handle.
bool RootOf(HKEY key, Root* root) {
  if (key == HKEY_LOCAL_MACHINE) {
    *root = Root::kMachine;
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    *root = Root::kUser;
    return true;
  }
  return false;
}

// The hive of `root`, opened if needed. The user hive is made when missing;
// the machine hive only when `create` is set.
LSTATUS AcquireHive(Root root, bool create, std::shared_ptr<Hive>* hive, std::string* problem) {
  HiveSlot& slot = SlotOf(root);
  std::lock_guard<std::mutex> guard(slot.lock);
  if (slot.hive != nullptr && slot.hive->Inherited()) {
    slot.hive->Abandon();  // a forked child opens its own connection
    // With the slot emptied, the open below runs on this same call and gives the child a fresh
    // Hive.
    slot.hive.reset();
  }
  if (slot.hive == nullptr) {
    const std::string path = PathFromEnvironment(root);
    const LSTATUS status =
        Hive::Open(root, path, create || root == Root::kUser, &slot.hive, problem);
    if (status != ERROR_SUCCESS) {
      // A missing file is an expected outcome, for example reading a machine hive never made, so
      // it is returned without a trace.
      if (status != ERROR_FILE_NOT_FOUND) {
        OLMIRA_TRACE("Registry: cannot open the hive '%s' (error %ld)\n", path.c_str(), status);
      }
      return status;
    }
  }
  *hive = slot.hive;
  return ERROR_SUCCESS;
}

// What an operation works on, with the hive locked for the operation's length.
// A handle keeps its hive alive by itself; a root's hive is held here.
struct Target {
  // Declared before lock, so lock is destroyed first: the hive mutex is released while this
  // reference still keeps the hive alive.
  std::shared_ptr<Hive> rootHive;
  // The shared_ptr that new handles copy, so a handle opened below a root and a handle opened
  // below another handle share one Hive.
  const std::shared_ptr<Hive>* shared = nullptr;  // rootHive or the handle's
  Hive* hive = nullptr;
  // RegCloseHives takes this same mutex before Close, so a hive is never closed while an operation
  // holds its Target.
  std::unique_lock<std::recursive_mutex> lock;
  std::int64_t id = 0;
  std::uint32_t access = 0;
};

enum class Need { kRead, kCreate };

LSTATUS Resolve(HKEY key, Need need, Target* target) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  Root root{};
  if (RootOf(key, &root)) {
    // Only writes (Need::kCreate) may make a missing machine hive; reads through
    // HKEY_LOCAL_MACHINE then fail with the open's status.
    const LSTATUS status = AcquireHive(root, need == Need::kCreate, &target->rootHive, nullptr);
    if (status != ERROR_SUCCESS) return status;
    target->shared = &target->rootHive;
    target->hive = target->rootHive.get();
    target->id = registry::kRootKeyId;
    // The predefined roots carry every right; a handle carries only what it was opened with.
    target->access = KEY_ALL_ACCESS;
    target->lock = std::unique_lock<std::recursive_mutex>(target->hive->mutex());
  } else {
    // The handle is checked against the live set before any of its fields is read.
    if (!IsLive(key) || key->hive == nullptr) return ERROR_INVALID_HANDLE;
    target->shared = &key->hive;
    target->hive = key->hive.get();
    target->id = key->id;
    target->access = key->access;
    target->lock = std::unique_lock<std::recursive_mutex>(target->hive->mutex());
  }
  // The hive may have been closed (RegCloseHives) since the handle was made,
  // or the handle may come from the parent of this (forked) process.
  if (!target->hive->isOpen() || target->hive->Inherited()) return ERROR_INVALID_HANDLE;
  // Runs under the hive lock on every successful resolve, before the operation looks at any key.
  target->hive->Refresh();
  return ERROR_SUCCESS;
}

// ERROR_SUCCESS when the handle holds one of `rights` and its hive takes
// writes; else why not.
LSTATUS WriteAllowed(const Target& target, std::uint32_t rights) {
  // Any one of the rights is enough: a handle holding only KEY_SET_VALUE passes a check for
  // kWriteRights.
  if ((target.access & rights) == 0) return ERROR_ACCESS_DENIED;
  return target.hive->writable() ? ERROR_SUCCESS : target.hive->refusal();
}

// Follows `names` down from the target's key.
LSTATUS Walk(Hive& hive, std::int64_t from, std::span<const std::string_view> names,
             std::int64_t* id) {
  std::int64_t current = from;
  for (const std::string_view name : names) {
    std::int64_t child = 0;
    const LSTATUS status = hive.FindChild(current, name, &child);
    if (status != ERROR_SUCCESS) return status;
    current = child;
  }
  // An empty path names `from` itself, and since FindChild never ran, its existence is checked
  // directly. The root key is taken to exist, so a handle to a deleted key opened with "" gets
  // KeyExists's status.
  if (names.empty() && from != registry::kRootKeyId) {
    if (const LSTATUS status = hive.KeyExists(from)) return status;
  }
  *id = current;
  return ERROR_SUCCESS;
}

// Registered in the live set before it is returned, so Resolve and RegCloseKey accept it; the
// caller owns it until RegCloseKey.
HKEY NewHandle(const std::shared_ptr<Hive>& hive, std::int64_t id, std::uint32_t access) {
  auto* key = new RegistryKey;
  key->hive = hive;
  key->id = id;
  key->access = access;
  LiveHandles& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.keys.insert(key);
  return key;
}

bool IsText(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The size a value reads back with: text stored without its terminating zero
// gets one added.
std::uint32_t ReadSize(std::uint32_t type, const std::string& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  // For example, REG_SZ "abc" stored as 3 bytes reads back as 4, "abc\0" stays at 4, and empty
  // text reads back as 1.
  if (IsText(type) && (data.empty() || data.back() != '\0')) return size + 1;
  return size;
}

void CopyData(std::uint32_t type, const std::string& data, std::uint8_t* out) {
  std::memcpy(out, data.data(), data.size());
  // The caller's buffer must hold ReadSize bytes, since the added zero lands just past the stored
  // data.
  if (ReadSize(type, data) > data.size()) out[data.size()] = 0;
}

// Copies `name` into a caller's buffer of `capacity` characters (zero included).
LSTATUS CopyName(const std::string& name, char* out, std::uint32_t capacity) {
  // The capacity counts the zero, so "abc" needs 4. On failure nothing is written.
  if (name.size() + 1 > capacity) return ERROR_MORE_DATA;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return ERROR_SUCCESS;
}

}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &g_machineRoot;
HKEY const HKEY_CURRENT_USER = &g_userRoot;

LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, const char* keyClass, std::uint32_t access,
                       HKEY* result, std::uint32_t* disposition) {
  OLMIRA_ASSERT(result != nullptr);
  // The assertion catches this in checked builds; other builds still get an error code instead of
  // a null write.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  registry::KeyPath path;
  if (const LSTATUS status = registry::SplitKeyPath(subKey, &path)) return status;
  Target target;
  if (const LSTATUS status = Resolve(parent, Need::kCreate, &target)) return status;
  Hive& hive = *target.hive;
  // Refused from the access asked for, before the walk, even when every level already exists and
  // nothing would be written.
  if ((access & kWriteRights) != 0 && !hive.writable()) return hive.refusal();

  std::int64_t id = 0;
  std::uint32_t outcome = REG_OPENED_EXISTING_KEY;
  LSTATUS status = Walk(hive, target.id, path.names(), &id);
  // Only a missing level leads to creation; any other walk error is returned as it is.
  if (status == ERROR_FILE_NOT_FOUND) {
    // Creating needs KEY_CREATE_SUB_KEY on the parent handle, which the predefined roots always
    // have.
    if (const LSTATUS refused = WriteAllowed(target, KEY_CREATE_SUB_KEY)) return refused;
    status = hive.Write([&]() -> LSTATUS {
      // Walk again inside the transaction: another process may have made
      // some of the levels in the meantime.
      std::int64_t current = target.id;
      for (const std::string_view name : path.names()) {
        std::int64_t child = 0;
        LSTATUS step = hive.FindChild(current, name, &child);
        if (step == ERROR_FILE_NOT_FOUND) {
          step = hive.InsertKey(current, name, keyClass, &child);
          // Each inserted level touches the key it was added under, so that parent's last-write
          // time moves.
          if (step == ERROR_SUCCESS) step = hive.Touch(current);
          // Once a level is inserted, every deeper level is new as well, so the outcome stays
          // created.
          outcome = REG_CREATED_NEW_KEY;
        }
        if (step != ERROR_SUCCESS) return step;
        current = child;
      }
      id = current;
      return ERROR_SUCCESS;
    });
  }
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(*target.shared, id, access);
  if (disposition != nullptr) *disposition = outcome;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, std::uint32_t access, HKEY* result) {
  OLMIRA_ASSERT(result != nullptr);
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  registry::KeyPath path;
  if (const LSTATUS status = registry::SplitKeyPath(subKey, &path)) return status;
  Target target;
  if (const LSTATUS status = Resolve(parent, Need::kRead, &target)) return status;
  // As in RegCreateKeyEx, write rights on a hive that refuses writes fail before the walk.
  if ((access & kWriteRights) != 0 && !target.hive->writable()) return target.hive->refusal();
  std::int64_t id = 0;
  if (const LSTATUS status = Walk(*target.hive, target.id, path.names(), &id)) return status;
  *result = NewHandle(*target.shared, id, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // The predefined roots are not in the live set and are never freed; closing them does nothing.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  {
    LiveHandles& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    if (live.keys.erase(key) == 0) return ERROR_INVALID_HANDLE;  // closed already, or never a handle
  }
  // The key left the set under the lock before this, so no other call can still accept it as live.
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, std::uint32_t* type, std::uint8_t* data,
                        std::uint32_t* dataSize) {
  // A size pointer alone is allowed; it asks only for the size the value needs.
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  if (const LSTATUS status = registry::CheckValueName(valueName)) return status;
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if ((target.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const registry::ValueEntry* entry = nullptr;
  registry::ValueEntry scratch;
  // A null value name means the default value, "". The entry is read below while the Target still
  // holds the hive lock.
  const LSTATUS status = target.hive->GetValue(target.id, valueName ? valueName : "", &entry, &scratch);
  // A missing value may mean the key itself was deleted through another handle; in that case the
  // key's status is returned instead.
  if (status == ERROR_FILE_NOT_FOUND && target.id != registry::kRootKeyId) {
    if (const LSTATUS gone = target.hive->KeyExists(target.id)) return gone;
  }
  if (status != ERROR_SUCCESS) return status;
  const std::uint32_t needed = ReadSize(entry->type, entry->data);
  if (data != nullptr) {
    // When the buffer is too small, the needed size is written back and the data buffer is left
    // untouched.
    if (*dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    CopyData(entry->type, entry->data, data);
  }
  if (dataSize != nullptr) *dataSize = needed;
  if (type != nullptr) *type = entry->type;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, std::uint32_t type,
                      const std::uint8_t* data, std::uint32_t dataSize) {
  // Null data with size 0 stores an empty value.
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  if (const LSTATUS status = registry::CheckValueName(valueName)) return status;
  Target target;
  // Need::kCreate lets a write through HKEY_LOCAL_MACHINE create the machine hive file.
  if (const LSTATUS status = Resolve(key, Need::kCreate, &target)) return status;
  if (const LSTATUS status = WriteAllowed(target, KEY_SET_VALUE)) return status;
  Hive& hive = *target.hive;
  const std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
  return hive.Write([&]() -> LSTATUS {
    bool changed = false;
    LSTATUS status = hive.SetValue(target.id, valueName ? valueName : "", type, bytes, &changed);
    // The key is touched only when SetValue reports a change, so writing identical data keeps the
    // last-write time.
    if (status == ERROR_SUCCESS && changed) status = hive.Touch(target.id);
    return status;
  });
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName) {
  if (const LSTATUS status = registry::CheckValueName(valueName)) return status;
  Target target;
  // Need::kRead: a delete never creates a missing hive.
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if (const LSTATUS status = WriteAllowed(target, KEY_SET_VALUE)) return status;
  Hive& hive = *target.hive;
  return hive.Write([&]() -> LSTATUS {
    LSTATUS status = hive.DeleteValue(target.id, valueName ? valueName : "");
    if (status == ERROR_FILE_NOT_FOUND && target.id != registry::kRootKeyId) {
      if (const LSTATUS gone = hive.KeyExists(target.id)) return gone;
    }
    if (status == ERROR_SUCCESS) status = hive.Touch(target.id);
    return status;
  });
}

LSTATUS RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t nameCapacity) {
  // The length RegEnumKeyEx writes back is discarded here.
  std::uint32_t length = nameCapacity;
  return RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     char* keyClass, std::uint32_t* classLength, FileTime* lastWrite) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (keyClass != nullptr && classLength == nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if ((target.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  const std::vector<registry::SubkeyEntry>* subkeys = nullptr;
  if (const LSTATUS status = target.hive->Subkeys(target.id, &subkeys)) return status;
  const auto& list = *subkeys;
  // Indexes past the end give ERROR_NO_MORE_ITEMS, which ends a caller's loop.
  if (index >= list.size()) return ERROR_NO_MORE_ITEMS;
  const registry::SubkeyEntry& entry = list[index];
  // Both fits are checked before anything is copied, so on ERROR_MORE_DATA neither buffer nor
  // length is changed.
  if (entry.name.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  if (keyClass != nullptr && entry.keyClass.size() + 1 > *classLength) return ERROR_MORE_DATA;
  CopyName(entry.name, name, *nameLength);
  *nameLength = static_cast<std::uint32_t>(entry.name.size());
  if (keyClass != nullptr) {
    CopyName(entry.keyClass, keyClass, *classLength);
    *classLength = static_cast<std::uint32_t>(entry.keyClass.size());
  } else if (classLength != nullptr) {
    *classLength = static_cast<std::uint32_t>(entry.keyClass.size());
  }
  if (lastWrite != nullptr) lastWrite->ticks = entry.lastWrite;
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                     std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if ((target.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::vector<registry::ValueEntry>* values = nullptr;
  if (const LSTATUS status = target.hive->Values(target.id, &values)) return status;
  const auto& list = *values;
  if (index >= list.size()) return ERROR_NO_MORE_ITEMS;
  const registry::ValueEntry& entry = list[index];
  const std::uint32_t needed = ReadSize(entry.type, entry.data);
  // Whichever does not fit, the size the data needs is told: a caller that
  // grows its data buffer from it must not loop on a stale figure.
  if (entry.name.size() + 1 > *nameLength || (data != nullptr && needed > *dataSize)) {
    if (dataSize != nullptr) *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  // Both fits were checked above, so this copy cannot fail.
  CopyName(entry.name, name, *nameLength);
  *nameLength = static_cast<std::uint32_t>(entry.name.size());
  if (data != nullptr) CopyData(entry.type, entry.data, data);
  if (dataSize != nullptr) *dataSize = needed;
  if (type != nullptr) *type = entry.type;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount,
                        FileTime* lastWrite) {
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if ((target.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  Hive& hive = *target.hive;
  std::uint64_t ticks = 0;
  // Asked first, so a deleted key fails here before any count is written to the caller.
  if (const LSTATUS status = hive.LastWrite(target.id, &ticks)) return status;
  if (subKeyCount != nullptr) {
    if (const LSTATUS status = hive.CountSubkeys(target.id, subKeyCount)) return status;
  }
  if (valueCount != nullptr) {
    if (const LSTATUS status = hive.CountValues(target.id, valueCount)) return status;
  }
  if (lastWrite != nullptr) lastWrite->ticks = ticks;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey) {
  // An empty path would name the handle's own key: refused rather than
  // deleting what the caller holds by a slip.
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  registry::KeyPath path;
  if (const LSTATUS status = registry::SplitKeyPath(subKey, &path)) return status;
  // A non-empty subKey that splits into no names is refused for the same reason.
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if (const LSTATUS status = WriteAllowed(target, kWriteRights)) return status;
  Hive& hive = *target.hive;
  return hive.Write([&]() -> LSTATUS {
    std::int64_t parent = target.id;
    // The walk runs inside the transaction, so it sees the levels as they are when the write
    // begins.
    if (const LSTATUS status = Walk(hive, target.id, path.parentNames(), &parent)) return status;
    std::int64_t victim = 0;
    if (const LSTATUS status = hive.FindChild(parent, path.back(), &victim)) return status;
    bool hasSubkeys = false;
    if (const LSTATUS status = hive.HasSubkeys(victim, &hasSubkeys)) return status;
    // Only a key without subkeys is removed here; RegDeleteTree removes whole subtrees.
    if (hasSubkeys) return ERROR_KEY_HAS_CHILDREN;
    if (const LSTATUS status = hive.DeleteKey(victim)) return status;
    // The parent is touched because its list of subkeys changed.
    return hive.Touch(parent);
  });
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey) {
  registry::KeyPath path;
  if (const LSTATUS status = registry::SplitKeyPath(subKey, &path)) return status;
  Target target;
  if (const LSTATUS status = Resolve(key, Need::kRead, &target)) return status;
  if (const LSTATUS status = WriteAllowed(target, kWriteRights)) return status;
  Hive& hive = *target.hive;
  return hive.Write([&]() -> LSTATUS {
    // An empty path works on the handle's own key through ClearKey and then touches that key,
    // which stays in place.
    if (path.empty()) {
      if (target.id != registry::kRootKeyId) {
        if (const LSTATUS status = hive.KeyExists(target.id)) return status;
      }
      if (const LSTATUS status = hive.ClearKey(target.id)) return status;
      return hive.Touch(target.id);
    }
    std::int64_t parent = target.id;
    if (const LSTATUS status = Walk(hive, target.id, path.parentNames(), &parent)) return status;
    std::int64_t victim = 0;
    if (const LSTATUS status = hive.FindChild(parent, path.back(), &victim)) return status;
    // Unlike RegDeleteKey, there is no subkey check before DeleteKey.
    if (const LSTATUS status = hive.DeleteKey(victim)) return status;
    return hive.Touch(parent);
  });
}

std::string RegHivePath(HKEY root) {
  Root which{};
  if (!RootOf(root, &which)) return {};
  HiveSlot& slot = SlotOf(which);
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    // The path the hive was actually opened with is preferred, since the environment may have
    // changed since then.
    if (slot.hive != nullptr) return slot.hive->path();
  }
  return PathFromEnvironment(which);
}

LSTATUS RegCheckHive(HKEY root, std::string* problem) {
  Root which{};
  if (!RootOf(root, &which)) return ERROR_INVALID_HANDLE;
  std::string sentence;
  std::shared_ptr<Hive> hive;
  // create is false, so a check never makes the machine hive; the user hive is still made when
  // missing, as AcquireHive always allows.
  const LSTATUS status = AcquireHive(which, false, &hive, &sentence);
  // The problem text is cleared on success, so a caller's earlier text does not survive.
  if (problem != nullptr) *problem = status == ERROR_SUCCESS ? std::string() : sentence;
  return status;
}

bool RegHiveWritable(HKEY root) {
  Root which{};
  if (!RootOf(root, &which)) return false;
  std::shared_ptr<Hive> hive;
  const LSTATUS status = AcquireHive(which, false, &hive, nullptr);
  if (status == ERROR_SUCCESS) return hive->writable();
  if (status != ERROR_FILE_NOT_FOUND) return false;
  // A missing machine hive accepts writes when a create could make it: its
  // nearest existing folder may be written.
  std::string folder = PathFromEnvironment(which);
  while (!folder.empty()) {
    const std::size_t slash = folder.rfind('/');
    // Walks up one folder per turn: "/var/lib/olmira/machine.hive" becomes "/var/lib/olmira", then
    // "/var/lib". A slash at index 0 gives "/", and no slash gives ".".
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    // The first folder that exists decides: it must be a writable directory, or the answer is
    // false.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
    if (folder == "/" || folder == ".") break;
  }
  return false;
}

void RegCloseHives() {
  for (HiveSlot& slot : g_slots) {
    std::lock_guard<std::mutex> guard(slot.lock);
    if (slot.hive != nullptr) {
      // Taking the hive mutex makes Close wait for any operation that still holds a Target on this
      // hive.
      std::lock_guard<std::recursive_mutex> hiveGuard(slot.hive->mutex());
      slot.hive->Close();
    }
    // The next use reopens through AcquireHive, while handles made before this get
    // ERROR_INVALID_HANDLE from Resolve.
    slot.hive.reset();
  }
}

LSTATUS RegTransaction(HKEY root, const std::function<LSTATUS()>& work) {
  if (!work) return ERROR_INVALID_PARAMETER;
  Target target;
  if (const LSTATUS status = Resolve(root, Need::kCreate, &target)) return status;
  // The work runs with the hive mutex held. The mutex is recursive, so other registry calls made
  // on this thread from inside the work can lock it again.
  return target.hive->Write(work);
}

LSTATUS RegReadSnapshot(HKEY root, const std::function<LSTATUS()>& work) {
  if (!work) return ERROR_INVALID_PARAMETER;
  Target target;
  if (const LSTATUS status = Resolve(root, Need::kRead, &target)) return status;
  // Need::kRead: a snapshot never creates a missing hive.
  return target.hive->Read(work);
}

}  // namespace platform

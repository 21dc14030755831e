#pragma once
// One hive of the registry store: the SQLite database file that holds the
// keys and values of one root. A process opens each hive once and keeps one
// connection with its prepared statements.
//
// Layout of a hive (schema version 1, marked by application_id 'OLMR'):
//   keys(id, parent, name, fold, class, last_write)
//        id never reused (AUTOINCREMENT), so a handle to a deleted key can
//        never reach a later key; the root is id 1 with no parent; deleting a
//        key deletes its subtree and values (foreign keys, ON DELETE CASCADE);
//        unique (parent, fold): the index that finds a child by name and
//        lists children in folded-name order.
//   vals(key, seq, name, fold, type, data), primary key (key, seq), clustered:
//        a key's values lie together in creation order (seq grows per key);
//        unique (key, fold) finds a value by name.
// last_write holds FileTime ticks (UTC).
//
// Writes run in BEGIN IMMEDIATE transactions (nested ones as savepoints) on a
// WAL journal, so a process killed in the middle of a write leaves the hive as
// before it, and readers in other processes are never blocked.
//
// Thread-safety: a Hive is used under its mutex(); the mutex is recursive so
// that a transaction's work can call the store again on the same thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

enum class Root { kMachine = 0, kUser = 1 };

constexpr std::int64_t kRootKeyId = 1;

struct SubkeyEntry {
  std::int64_t id = 0;
  std::string name;
  std::string keyClass;
  std::uint64_t lastWrite = 0;
};

struct ValueEntry {
  std::string name;
  std::uint32_t type = REG_NONE;
  std::string data;  // raw bytes
};

// Enumeration lists of one open key. A list is read once and then reused for
// every index while the hive's generation stays the same.
struct ListCache {
  std::vector<SubkeyEntry> subkeys;
  std::vector<ValueEntry> values;
  std::uint64_t subkeysGeneration = 0;  // 0: not read
  std::uint64_t valuesGeneration = 0;
};

class Hive {
 public:
  // Opens the hive file at `path` for `root`. A missing file is created when
  // `create` is set (the user hive readable by its owner only), else the
  // result is ERROR_FILE_NOT_FOUND. A file that is not a hive is refused with
  // ERROR_BADDB and left untouched. On failure `problem` (may be null)
  // receives a sentence for users.
  static LSTATUS Open(Root root, const std::string& path, bool create,
                      std::shared_ptr<Hive>* hive, std::string* problem);

  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  std::recursive_mutex& mutex() { return m_mutex; }
  const std::string& path() const { return m_path; }
  Root root() const { return m_root; }
  // False once Close() ran: operations on a closed hive fail with ERROR_INVALID_HANDLE.
  bool isOpen() const { return m_db != nullptr; }
  bool writable() const { return m_writable; }
  // Closes the connection. REQUIRES: the caller holds mutex().
  void Close();

  // A number that changes whenever the hive's content may have changed: on
  // every write of this process and, once Refresh() has noticed it, on every
  // commit of another connection.
  std::uint64_t generation() const { return m_generation; }
  // Notices commits of other connections since the last call.
  void Refresh();

  // The enumeration lists of the root key (shared by every use of the
  // predefined root handle on this hive).
  ListCache& rootLists() { return m_rootLists; }

  // Reads. A key id that no longer exists gives ERROR_KEY_DELETED where the
  // operation concerns the key itself.
  LSTATUS FindChild(std::int64_t parent, std::string_view name, std::int64_t* child);
  LSTATUS KeyExists(std::int64_t id);
  LSTATUS LastWrite(std::int64_t id, std::uint64_t* lastWrite);
  LSTATUS CountSubkeys(std::int64_t id, std::uint32_t* count);
  LSTATUS CountValues(std::int64_t id, std::uint32_t* count);
  LSTATUS ListSubkeys(std::int64_t id, std::vector<SubkeyEntry>* list);
  LSTATUS ListValues(std::int64_t id, std::vector<ValueEntry>* list);
  LSTATUS GetValue(std::int64_t id, std::string_view name, std::uint32_t* type, std::string* data);
  LSTATUS HasSubkeys(std::int64_t id, bool* has);
  LSTATUS ParentOf(std::int64_t id, std::int64_t* parent);

  // Writes. REQUIRES: inside Write().
  LSTATUS InsertKey(std::int64_t parent, std::string_view name, const char* keyClass,
                    std::int64_t* id);
  // Moves the key's last-write time to now (and always forward).
  LSTATUS Touch(std::int64_t id);
  // *changed tells whether anything was stored (a value set to the type and
  // data it already has is left as it is).
  LSTATUS SetValue(std::int64_t id, std::string_view name, std::uint32_t type,
                   std::string_view data, bool* changed);
  LSTATUS DeleteValue(std::int64_t id, std::string_view name);
  // Deletes the key with its subtree and values.
  LSTATUS DeleteKey(std::int64_t id);
  // Deletes every subkey and value of the key, keeping the key.
  LSTATUS ClearKey(std::int64_t id);

  // Runs `work` as one transaction (a savepoint when one is already open):
  // it commits when `work` returns ERROR_SUCCESS and rolls back otherwise.
  // Returns the status of `work`, or the commit's error.
  LSTATUS Write(const std::function<LSTATUS()>& work);

 private:
  enum Statement : int;
  Hive(Root root, std::string path);
  LSTATUS Connect(bool writable, bool immutable, bool initialize, std::string* problem);
  LSTATUS PrepareAll();
  sqlite3_stmt* Get(Statement which);
  LSTATUS Exec(const char* sql);
  LSTATUS Fail(int rc, const char* what);

  std::recursive_mutex m_mutex;
  Root m_root;
  std::string m_path;
  sqlite3* m_db = nullptr;
  std::vector<sqlite3_stmt*> m_statements;
  bool m_writable = false;
  int m_depth = 0;  // open write transactions and savepoints
  std::uint64_t m_generation = 1;
  std::int64_t m_dataVersion = -1;
  ListCache m_rootLists;
};

// Maps an SQLite result code to the store's error.
LSTATUS StatusFromSqlite(int rc);

}  // namespace platform::registry

#pragma once
// One hive of the registry store: the SQLite database file that holds the
// keys and values of one root. A process opens each hive once and keeps one
// connection with its prepared statements.
//
// Layout of a hive (schema version 3, marked by application_id 'OLMR'):
//   keys(parent, fold, id, name, class, last_write, subkeys), primary key
//        (parent, fold), clustered: a key's subkeys lie together in
//        folded-name order, so a child is found by one look-up and a listing
//        reads one run of rows. id is unique and never reused (the counter
//        meta 'next_key'), so a handle to a deleted key can never reach a
//        later key. The root is id 1 with parent 0. subkeys counts the direct
//        children (kept by InsertKey, DeleteKey and ClearKey), so that a
//        listing tells which children are leaves without a look at each.
//   vals(key, seq, name, fold, type, data), primary key (key, seq),
//        clustered: a key's values lie together in creation order (seq grows
//        per key); unique (key, fold) finds a value by name; deleting a key
//        deletes its values (foreign key, ON DELETE CASCADE).
//   meta(name, value): 'next_key'.
// last_write holds FileTime ticks (UTC). Hives of versions 1 and 2 (keys in
// a rowid table) are rebuilt as version 3 when first opened for writing.
//
// Writes run in BEGIN IMMEDIATE transactions (nested ones as savepoints) on a
// WAL journal, so a process killed in the middle of a write leaves the hive as
// before it, and readers in other processes are never blocked.
//
// Reads go through a cache of what is known about keys (children by name,
// subkey and value lists, last-write times), bounded in size: when it is
// full, what it holds becomes the older half and the older half before it is
// dropped; an entry found in the older half moves back into the newer one.
// A walk thus keeps the lists of the keys it is inside of, whatever the size
// of the tree, and its memory does not grow with the tree. The cache holds for one
// generation of the hive: every write of this process starts a new one, and so
// does every commit of another process, which Refresh() notices by comparing
// the WAL-index header in the hive's shared memory (-shm; its layout is
// SQLite's documented "WAL-mode file format") with the header seen last: a
// memory read, no system call. Where that header cannot be read, Refresh()
// asks SQLite (PRAGMA data_version), which costs a read transaction. Refresh()
// runs before a transaction begins, and another process may commit while this
// one waits for the lock: every transaction asks data_version again once it
// holds its snapshot, so nothing read before the wait is trusted after it.
// Every connection to a WAL hive holds a shared lock on it, so nobody can take
// the hive out of WAL mode (and unmap that memory) while this process uses it.
//
// Thread-safety: a Hive is used under its mutex(); the mutex is recursive so
// that a transaction's work can call the store again on the same thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // What a write to a hive that is not writable() fails with: ERROR_DISK_FULL
  // for a hive opened read-only for want of space, else ERROR_ACCESS_DENIED.
  LSTATUS refusal() const { return m_refusal; }
  // Closes the connection. REQUIRES: the caller holds mutex().
  void Close();

  // A number that changes whenever the hive's content may have changed: on
  // every write of this process and, once Refresh() has noticed it, on every
  // commit of another connection.
  std::uint64_t generation() const { return m_generation; }
  // Notices commits of other connections since the last call. Every operation
  // calls it first.
  void Refresh();
  // True when the process is not the one that opened the hive (a fork): the
  // connection belongs to the parent and must not be used, nor closed.
  bool Inherited() const;
  // Forgets the connection without closing it (see Inherited()).
  void Abandon();

  // Reads through the cache. A key id that no longer exists gives
  // ERROR_KEY_DELETED where the operation concerns the key itself. Pointers
  // returned stay valid until the next call on the hive.
  LSTATUS FindChild(std::int64_t parent, std::string_view name, std::int64_t* child);
  LSTATUS KeyExists(std::int64_t id);
  LSTATUS LastWrite(std::int64_t id, std::uint64_t* lastWrite);
  LSTATUS CountSubkeys(std::int64_t id, std::uint32_t* count);
  LSTATUS CountValues(std::int64_t id, std::uint32_t* count);
  LSTATUS Subkeys(std::int64_t id, const std::vector<SubkeyEntry>** list);
  LSTATUS Values(std::int64_t id, const std::vector<ValueEntry>** list);
  // The value named `name`: *entry points into the cache or at `scratch`.
  LSTATUS GetValue(std::int64_t id, std::string_view name, const ValueEntry** entry,
                   ValueEntry* scratch);
  LSTATUS HasSubkeys(std::int64_t id, bool* has);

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
  // Runs `work` inside one read transaction: every read sees one snapshot and
  // pays for one lock instead of one per operation. Inside a write
  // transaction it simply runs `work`. Writes inside it fail.
  LSTATUS Read(const std::function<LSTATUS()>& work);

 // The prepared statements of the connection (RegistrySql.h).
  enum Statement : int;

 private:
  // What the cache knows about one key in the current generation.
  struct KeyRecord {
    bool exists = false;
    bool hasLastWrite = false;
    bool hasSubkeys = false;
    bool hasValues = false;
    std::uint64_t lastWrite = 0;
    std::vector<SubkeyEntry> subkeys;
    std::vector<ValueEntry> values;
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  Hive(Root root, std::string path);
  LSTATUS Connect(bool writable, bool immutable, bool initialize, std::string* problem);
  LSTATUS PrepareAll();
  sqlite3_stmt* Get(Statement which);
  LSTATUS Exec(const char* sql);
  LSTATUS Fail(int rc, const char* what);
  // Runs a statement that takes one key id and returns no row.
  LSTATUS RunOnKey(Statement which, std::int64_t id, const char* what);
  // Binds a key id to a statement that reads that key's row and steps to the
  // row: ERROR_KEY_DELETED when there is none. The caller resets (Use).
  LSTATUS StepToKeyRow(sqlite3_stmt* statement, std::int64_t id, const char* what);

  // The cache (RegistryCache.cpp).
  void SyncCache();
  void ClearCache();
  // Makes room for `items` more entries: when the cache is full, its newer
  // half becomes the older one (the old older half is dropped).
  void Reserve(std::size_t items);
  KeyRecord* Known(std::int64_t id);
  KeyRecord& Record(std::int64_t id);
  bool ReadWalHeader(unsigned char header[48]);
  LSTATUS LoadSubkeys(std::int64_t id, std::vector<SubkeyEntry>* list, std::vector<bool>* leaves);
  LSTATUS LoadValues(std::int64_t id, std::vector<ValueEntry>* list);
  void PrefetchChildValues(std::int64_t parent, const std::vector<SubkeyEntry>& children);
  // Inside a transaction just begun: drops the cache when another connection
  // committed since the last look (the wait for the lock leaves room for that).
  void NoticeCommitsInTransaction();
  LSTATUS BeginRead(bool* began);
  void EndRead(bool began);

  std::recursive_mutex m_mutex;
  Root m_root;
  std::string m_path;
  sqlite3* m_db = nullptr;
  std::vector<sqlite3_stmt*> m_statements;
  bool m_writable = false;
  LSTATUS m_refusal = ERROR_ACCESS_DENIED;
  int m_depth = 0;  // open write transactions and savepoints
  int m_readDepth = 0;  // open read snapshots (no write may start inside one)
  bool m_immutable = false;
  long m_owner = 0;  // the process that opened the connection
  std::uint64_t m_generation = 1;
  std::int64_t m_dataVersion = -1;
  // The WAL-index header as last seen, and where it lives.
  const volatile unsigned char* m_walIndex = nullptr;
  unsigned char m_walHeader[48] = {};
  bool m_walHeaderValid = false;
  // The cache.
  std::uint64_t m_cacheGeneration = 0;
  std::size_t m_cachedItems = 0;
  std::unordered_map<std::int64_t, KeyRecord> m_records;
  std::unordered_map<std::int64_t, KeyRecord> m_olderRecords;
  // The record asked for last (loops over one key ask for it again and again).
  std::int64_t m_lastId = 0;
  KeyRecord* m_lastRecord = nullptr;
  std::unordered_map<std::string, std::int64_t, StringHash, std::equal_to<>> m_children;
  std::unordered_map<std::string, std::int64_t, StringHash, std::equal_to<>> m_olderChildren;
};

// Maps an SQLite result code to the store's error.
LSTATUS StatusFromSqlite(int rc);

}  // namespace platform::registry

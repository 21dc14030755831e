#include "RegistryHive.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/Trace.h"
#include "RegistryPath.h"
#include "RegistrySql.h"

namespace platform::registry {
namespace {

constexpr std::uint32_t kApplicationId = 0x4F4C4D52;  // "OLMR"
constexpr std::int64_t kSchemaVersion = 3;
constexpr int kBusyTimeoutMs = 10000;

// Counts the forks of the process, so that a child recognises the parent's
// connections (which it must neither use nor close).
std::atomic<long> g_forks{0};
std::once_flag g_forkWatch;
void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// The tables of a hive (see RegistryHive.h). `keys` is named by the caller:
// an upgrade builds the new table beside the old one.
#define OLMIRA_KEYS_TABLE(name)                                      \
  "CREATE TABLE " name "("                                           \
  " parent INTEGER NOT NULL,"                                        \
  " fold TEXT NOT NULL,"                                             \
  " id INTEGER NOT NULL UNIQUE,"                                     \
  " name TEXT NOT NULL,"                                             \
  " class TEXT NOT NULL,"                                            \
  " last_write INTEGER NOT NULL,"                                    \
  " subkeys INTEGER NOT NULL DEFAULT 0,"                             \
  " PRIMARY KEY(parent, fold)) WITHOUT ROWID;"
#define OLMIRA_VALS_TABLE(name)                                      \
  "CREATE TABLE " name "("                                           \
  " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"     \
  " seq INTEGER NOT NULL,"                                           \
  " name TEXT NOT NULL,"                                             \
  " fold TEXT NOT NULL,"                                             \
  " type INTEGER NOT NULL,"                                          \
  " data BLOB NOT NULL,"                                             \
  " PRIMARY KEY(key, seq)) WITHOUT ROWID;"
#define OLMIRA_VALS_INDEX "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
#define OLMIRA_META_TABLE "CREATE TABLE meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"

// The schema of a new hive, created in one transaction. The marks go into the
// file's header, where a hive is recognised before SQLite ever touches it.
constexpr const char* kSchema =
    OLMIRA_KEYS_TABLE("keys") OLMIRA_VALS_TABLE("vals") OLMIRA_VALS_INDEX OLMIRA_META_TABLE
    "INSERT INTO meta VALUES('next_key', 2);"
    "PRAGMA application_id = 1330400594;"  // kApplicationId
    "PRAGMA user_version = 3;";            // kSchemaVersion

// From schema version 1 or 2 (keys in a rowid table, without or with the
// count of subkeys) to 3: the tables are built anew and the old ones dropped.
// Key ids stay as they were; the next id is past every id ever given.
constexpr const char* kUpgradeFrom1Or2 =
    OLMIRA_META_TABLE
    "INSERT INTO meta VALUES('next_key', max("
    " coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'keys'), 0),"
    " coalesce((SELECT max(id) FROM keys), 0)) + 1);"
    OLMIRA_KEYS_TABLE("keys_v3")
    "INSERT INTO keys_v3(parent, fold, id, name, class, last_write, subkeys)"
    " SELECT coalesce(parent, 0), fold, id, name, class, last_write,"
    " (SELECT count(*) FROM keys c WHERE c.parent = k.id) FROM keys k;"
    OLMIRA_VALS_TABLE("vals_v3")
    "INSERT INTO vals_v3 SELECT key, seq, name, fold, type, data FROM vals;"
    "DROP TABLE vals;"
    "DROP TABLE keys;"
    "ALTER TABLE keys_v3 RENAME TO keys;"
    "ALTER TABLE vals_v3 RENAME TO vals;"
    OLMIRA_VALS_INDEX
    "PRAGMA user_version = 3;";

// The integer a pragma query gives ("PRAGMA user_version"), or -1.
std::int64_t PragmaInteger(sqlite3* db, const char* query) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

std::int64_t SchemaVersion(sqlite3* db) { return PragmaInteger(db, "PRAGMA user_version"); }

// Brings a hive of an earlier schema version up to date, in one transaction.
LSTATUS UpgradeSchema(sqlite3* db, bool writable) {
  const std::int64_t found = SchemaVersion(db);
  if (found == kSchemaVersion) return ERROR_SUCCESS;
  if (found < 0) return ERROR_CANTOPEN;  // not readable this way
  if (!writable) return ERROR_BADDB;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_BUSY;
  const std::int64_t version = SchemaVersion(db);  // another process may have done it meanwhile
  int rc = SQLITE_OK;
  if (version == 1 || version == 2) rc = sqlite3_exec(db, kUpgradeFrom1Or2, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK || (version != 1 && version != 2 && version != kSchemaVersion)) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc != SQLITE_OK ? StatusFromSqlite(rc) : ERROR_BADDB;
  }
  rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return StatusFromSqlite(rc);
}

// What the first 100 bytes of a file say about it.
enum class FileKind { kEmpty, kHive, kNewerHive, kForeignDatabase, kNotDatabase, kUnreadable };

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Reads the database header with plain file reads, so that a file which is not
// a hive is never handed to SQLite (which could roll back a journal in it).
FileKind InspectFile(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return FileKind::kUnreadable;
  }
  unsigned char header[100];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      ::close(fd);
      return FileKind::kUnreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got == 0) return FileKind::kEmpty;
  if (got < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
    return FileKind::kNotDatabase;
  }
  if (BigEndian32(header + 68) != kApplicationId) return FileKind::kForeignDatabase;
  if (BigEndian32(header + 60) > kSchemaVersion) return FileKind::kNewerHive;
  return FileKind::kHive;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

LSTATUS StatusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    default:
      return ERROR_CANTOPEN;
  }
}

// Makes every missing folder of `folder` with `mode`.
int MakeFolders(const std::string& folder, mode_t mode) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    if (const int error = MakeFolders(parent, mode)) return error;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Puts a sentence for users into `problem`: each "%s" of `pattern` takes the
// next of `path` and `detail`.
void SetProblem(std::string* problem, std::string_view pattern, const std::string& path,
                std::string_view detail = {}) {
  if (problem == nullptr) return;
  const std::string_view pieces[] = {path, detail};
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0 && next < 2) {
      text += pieces[next++];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  *problem = text;
}

// A hive file is writable when it has a write permission bit at all (a file
// without any counts as frozen, even for root), the process may write it, and
// the process may make the journal files in its folder.
bool FileWritable(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0 && ::access(FolderOf(path).c_str(), W_OK) == 0;
}

// The URI that opens `path` as a file nobody changes (the characters that
// mean something in a URI quoted; an absolute path gets an empty authority).
std::string ImmutableUri(const std::string& path) {
  std::string uri = path.empty() || path[0] != '/' ? "file:" : "file://";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Makes an empty file a hive. Another process may be doing the same: the
// first one to get the write lock does it, the other finds it done.
LSTATUS InitializeSchema(sqlite3* db) {
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const std::int64_t applicationId = PragmaInteger(db, "PRAGMA application_id");
  if (applicationId == kApplicationId) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return ERROR_SUCCESS;
  }
  const std::string script = std::string(kSchema) +
                             "INSERT INTO keys(parent, fold, id, name, class, last_write) "
                             "VALUES(0, '', 1, '', '', " +
                             std::to_string(FileTimeNow().ticks) + ");COMMIT;";
  char* message = nullptr;
  rc = applicationId == 0 ? sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) : SQLITE_NOTADB;
  if (rc != SQLITE_OK) {
    OLMIRA_TRACE("Registry: cannot create the hive schema: %s\n", message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return StatusFromSqlite(rc);
  }
  return ERROR_SUCCESS;
}

// Creates a complete hive at `path` without ever showing a half-made one: the
// hive is built in a temporary file of the same folder and linked into place.
// Another process that made the hive first wins; its hive is kept.
LSTATUS CreateHiveFile(const std::string& path, mode_t fileMode, mode_t folderMode,
                       std::string* problem) {
  if (const int error = MakeFolders(FolderOf(path), folderMode)) {
    SetProblem(problem, "The folder of the settings hive '%s' cannot be made: %s.", path,
               std::strerror(error));
    return StatusFromErrno(error);
  }
  std::string temporary = path + ".new-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    const int error = errno;
    SetProblem(problem, "The settings hive '%s' cannot be created: %s.", path, std::strerror(error));
    return StatusFromErrno(error);
  }
  ::fchmod(fd, fileMode);
  ::close(fd);

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  LSTATUS status = rc == SQLITE_OK ? InitializeSchema(db) : StatusFromSqlite(rc);
  if (status == ERROR_SUCCESS) {
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) status = StatusFromSqlite(rc);
  }
  sqlite3_close(db);
  if (status == ERROR_SUCCESS && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    const int error = errno;
    // Some file systems have no hard links: a plain rename still never shows a half-made hive.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      SetProblem(problem, "The settings hive '%s' cannot be created: %s.", path,
                 std::strerror(error));
      status = StatusFromErrno(error);
    }
  } else if (status != ERROR_SUCCESS) {
    SetProblem(problem, "The settings hive '%s' cannot be created.", path);
  }
  ::unlink(temporary.c_str());
  ::unlink((temporary + "-wal").c_str());
  ::unlink((temporary + "-shm").c_str());
  return status;
}

}  // namespace

LSTATUS StatusFromSqlite(int rc) {
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) return ERROR_KEY_DELETED;  // the key went away
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_FORMAT:
      return ERROR_BADDB;
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTOPEN;
  }
}

namespace {

constexpr const char* kStatementText[] = {
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT last_write FROM keys WHERE id = ?1",
    "SELECT subkeys FROM keys WHERE id = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "SELECT id, name, class, last_write, subkeys FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq",
    "SELECT key, name, type, data FROM vals"
    " WHERE key IN (SELECT id FROM keys WHERE parent = ?1) ORDER BY key, seq",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT subkeys FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, fold, id, name, class, last_write)"
    " VALUES(?1, ?3, (SELECT value FROM meta WHERE name = 'next_key'), ?2, ?4, ?5) RETURNING id",
    "UPDATE meta SET value = value + 1 WHERE name = 'next_key'",
    "UPDATE keys SET subkeys = subkeys + ?2 WHERE id = ?1",
    "UPDATE keys SET last_write = max(?2, last_write + 1) WHERE id = ?1",
    "SELECT seq, type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND seq = ?2",
    "INSERT INTO vals(key, seq, name, fold, type, data) VALUES(?1,"
    " (SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?2, ?3, ?4, ?5)",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "UPDATE keys SET subkeys = subkeys - 1 WHERE id = (SELECT parent FROM keys WHERE id = ?1)",
    "WITH RECURSIVE doomed(id) AS (SELECT ?1 UNION ALL"
    " SELECT k.id FROM keys k JOIN doomed d ON k.parent = d.id)"
    " DELETE FROM keys WHERE id IN doomed",
    "DELETE FROM vals WHERE key = ?1",
    "WITH RECURSIVE doomed(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL"
    " SELECT k.id FROM keys k JOIN doomed d ON k.parent = d.id)"
    " DELETE FROM keys WHERE id IN doomed",
    "UPDATE keys SET subkeys = 0 WHERE id = ?1",
    "PRAGMA data_version",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT nested",
    "RELEASE nested",
    "ROLLBACK TO nested",
};
static_assert(sizeof kStatementText / sizeof kStatementText[0] == Hive::kStatementCount);

}  // namespace

Hive::Hive(Root root, std::string path)
    : m_root(root), m_path(std::move(path)), m_owner(g_forks.load(std::memory_order_relaxed)) {}

Hive::~Hive() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  Close();
}

void Hive::Close() {
  if (Inherited()) {
    Abandon();
    return;
  }
  for (sqlite3_stmt* statement : m_statements) sqlite3_finalize(statement);
  m_statements.clear();
  if (m_db != nullptr) {
    if (m_depth > 0) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
  }
  m_depth = 0;
  m_walIndex = nullptr;
  m_walHeaderValid = false;
  ++m_generation;
  ClearCache();
}

bool Hive::Inherited() const { return m_owner != g_forks.load(std::memory_order_relaxed); }

void Hive::Abandon() {
  // The connection's memory and descriptors stay with the child: closing them
  // would run SQLite's end-of-connection work on files the parent still uses.
  m_statements.clear();
  m_db = nullptr;
  m_depth = 0;
  m_walIndex = nullptr;
  m_walHeaderValid = false;
  ++m_generation;
  ClearCache();
}

LSTATUS Hive::Open(Root root, const std::string& path, bool create, std::shared_ptr<Hive>* hive,
                   std::string* problem) {
  hive->reset();
  std::call_once(g_forkWatch, [] { pthread_atfork(nullptr, nullptr, CountFork); });
  if (path.empty()) {
    SetProblem(problem, "No place is known for the settings hive%s.", path);
    return ERROR_CANTOPEN;
  }
  const bool user = root == Root::kUser;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) {
      SetProblem(problem, "The settings hive '%s' cannot be reached: %s.", path,
                 std::strerror(error));
      return StatusFromErrno(error);
    }
    if (!create) {
      SetProblem(problem, "The settings hive '%s' does not exist.", path);
      return ERROR_FILE_NOT_FOUND;
    }
    const LSTATUS made = CreateHiveFile(path, user ? 0600 : 0644, user ? 0700 : 0755, problem);
    if (made != ERROR_SUCCESS) return made;
    if (::stat(path.c_str(), &st) != 0) {
      SetProblem(problem, "The settings hive '%s' cannot be created.", path);
      return ERROR_CANTOPEN;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    SetProblem(problem, "The settings hive '%s' is not a file.", path);
    return ERROR_BADDB;
  }

  int error = 0;
  const FileKind kind = InspectFile(path, &error);
  switch (kind) {
    case FileKind::kUnreadable:
      SetProblem(problem, "The settings hive '%s' cannot be read: %s.", path, std::strerror(error));
      return StatusFromErrno(error);
    case FileKind::kNotDatabase:
      SetProblem(problem, "The file '%s' is not a settings hive.", path);
      return ERROR_BADDB;
    case FileKind::kForeignDatabase:
      SetProblem(problem, "The file '%s' is a database of another program, not a settings hive.",
                 path);
      return ERROR_BADDB;
    case FileKind::kNewerHive:
      SetProblem(problem, "The settings hive '%s' was made by a newer version of the suite.", path);
      return ERROR_BADDB;
    case FileKind::kEmpty:
    case FileKind::kHive:
      break;
  }

  const bool writable = FileWritable(path, st);
  if (kind == FileKind::kEmpty && !writable) {
    SetProblem(problem, "The settings hive '%s' is empty and cannot be written.", path);
    return ERROR_BADDB;
  }
  std::shared_ptr<Hive> opened(new Hive(root, path));
  std::lock_guard<std::recursive_mutex> guard(opened->m_mutex);
  LSTATUS status = opened->Connect(writable, false, kind == FileKind::kEmpty, problem);
  if (status == ERROR_DISK_FULL && kind == FileKind::kHive) {
    // The journal files beside the hive cannot be made on a full disk: read
    // the hive as it stands (the last connection to close left everything in
    // it) and refuse writes with the disk-full error.
    OLMIRA_TRACE("Registry: no space beside the hive '%s'; it is read as it stands\n", path.c_str());
    status = opened->Connect(false, true, false, problem);
    opened->m_refusal = ERROR_DISK_FULL;
  }
  if (status != ERROR_SUCCESS && !writable && status != ERROR_BADDB) {
    // A read-only hive whose journal files cannot be made (a frozen file in a
    // folder the process may not write): read the main file as it stands.
    const std::string wal = path + "-wal";
    struct stat walStat {};
    if (::stat(wal.c_str(), &walStat) == 0 && walStat.st_size > 0) {
      OLMIRA_TRACE("Registry: hive '%s' is read as it stands; its journal is not read\n",
                   path.c_str());
    }
    status = opened->Connect(false, true, false, problem);
  }
  if (status != ERROR_SUCCESS) return status;
  *hive = std::move(opened);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Connect(bool writable, bool immutable, bool initialize, std::string* problem) {
  Close();
  m_owner = g_forks.load(std::memory_order_relaxed);
  m_immutable = immutable;
  int flags = SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  std::string name = m_path;
  if (immutable) {
    flags |= SQLITE_OPEN_URI;
    name = ImmutableUri(m_path);
  }
  int rc = sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SetProblem(problem, "The settings hive '%s' cannot be opened: %s.", m_path,
               m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
    Close();
    return StatusFromSqlite(rc) == ERROR_BADDB ? ERROR_BADDB : ERROR_CANTOPEN;
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 1);
  m_writable = writable;

  LSTATUS status = ERROR_SUCCESS;
  if (initialize) status = InitializeSchema(m_db);
  if (status == ERROR_SUCCESS && writable) {
    // synchronous (and foreign_keys, below) hold per connection. journal_mode=WAL is
    // stored in the file: every hive made here has it already; it is set again
    // for an older hive or one whose creation was cut short.
    status = Exec("PRAGMA synchronous=NORMAL");
    if (status == ERROR_SUCCESS) Exec("PRAGMA journal_mode=WAL");
    // Each write inside a transaction is a savepoint whose statement journal
    // SQLite keeps in a temporary file once one of them outgrew memory; every
    // later write then costs page writes to that file (an import of some
    // hundred thousand values: over a million). In memory, each journal is
    // dropped when its write ends.
    if (status == ERROR_SUCCESS) Exec("PRAGMA temp_store=MEMORY");
  }
  if (status == ERROR_SUCCESS) {
    // Before foreign keys are enforced: an upgrade drops and renames tables.
    status = UpgradeSchema(m_db, writable);
    if (status == ERROR_BADDB) {
      SetProblem(problem, "The settings hive '%s' was made by an earlier version and cannot be updated.",
                 m_path);
      Close();
      return status;
    }
  }
  if (status == ERROR_SUCCESS && writable) status = Exec("PRAGMA foreign_keys=ON");
  if (status == ERROR_SUCCESS) status = PrepareAll();
  if (status == ERROR_SUCCESS) {
    // A hive must have its root key; reading it also proves the file readable.
    status = KeyExists(kRootKeyId);
    if (status == ERROR_KEY_DELETED) status = ERROR_BADDB;
  }
  if (status != ERROR_SUCCESS) {
    if (status == ERROR_BADDB) {
      SetProblem(problem, "The settings hive '%s' is damaged: %s.", m_path, sqlite3_errmsg(m_db));
    } else {
      SetProblem(problem, "The settings hive '%s' cannot be read: %s.", m_path,
                 sqlite3_errmsg(m_db));
    }
    Close();
    return status;
  }
  m_dataVersion = -1;
  Refresh();
  return ERROR_SUCCESS;
}

LSTATUS Hive::PrepareAll() {
  m_statements.assign(kStatementCount, nullptr);
  for (int i = 0; i < kStatementCount; ++i) {
    const int rc = sqlite3_prepare_v3(m_db, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT,
                                      &m_statements[static_cast<std::size_t>(i)], nullptr);
    if (rc != SQLITE_OK) return Fail(rc, "prepare");
  }
  return ERROR_SUCCESS;
}

sqlite3_stmt* Hive::Get(Statement which) { return m_statements[static_cast<std::size_t>(which)]; }

LSTATUS Hive::Exec(const char* sql) {
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc, sql);
}

LSTATUS Hive::Fail(int rc, const char* what) {
  OLMIRA_TRACE("Registry: %s on hive '%s' failed: %s\n", what, m_path.c_str(),
               m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
  // An input/output error for want of space (the shared-memory file could
  // not grow, a journal page could not be written) is a full disk.
  const int primary = rc & 0xFF;
  if (m_db != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
      sqlite3_system_errno(m_db) == ENOSPC) {
    return ERROR_DISK_FULL;
  }
  return StatusFromSqlite(rc);
}

LSTATUS Hive::InsertKey(std::int64_t parent, std::string_view name, const char* keyClass,
                        std::int64_t* id) {
  {
    // Counting the child on its parent also proves that the parent still exists.
    Use count(Get(kCountChild));
    sqlite3_bind_int64(*count, 1, parent);
    sqlite3_bind_int64(*count, 2, 1);
    const int rc = sqlite3_step(*count);
    if (rc != SQLITE_DONE) return Fail(rc, "count key");
    if (sqlite3_changes(m_db) != 1) return ERROR_KEY_DELETED;
  }
  const std::string folded = FoldName(name);
  {
    Use use(Get(kInsertKey));
    sqlite3_bind_int64(*use, 1, parent);
    BindText(*use, 2, name);
    BindText(*use, 3, folded);
    BindText(*use, 4, keyClass ? std::string_view(keyClass) : std::string_view());
    sqlite3_bind_int64(*use, 5, static_cast<std::int64_t>(FileTimeNow().ticks));
    int rc = sqlite3_step(*use);
    if (rc != SQLITE_ROW) return Fail(rc, "create key");
    *id = sqlite3_column_int64(*use, 0);
    rc = sqlite3_step(*use);
    if (rc != SQLITE_DONE) return Fail(rc, "create key");
  }
  ++m_generation;
  Use next(Get(kNextKeyId));
  const int rc = sqlite3_step(*next);
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc, "create key");
}

LSTATUS Hive::Touch(std::int64_t id) {
  Use use(Get(kTouch));
  sqlite3_bind_int64(*use, 1, id);
  sqlite3_bind_int64(*use, 2, static_cast<std::int64_t>(FileTimeNow().ticks));
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_DONE) return Fail(rc, "update key");
  ++m_generation;
  return sqlite3_changes(m_db) == 1 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LSTATUS Hive::SetValue(std::int64_t id, std::string_view name, std::uint32_t type,
                       std::string_view data, bool* changed) {
  *changed = false;
  const std::string folded = FoldName(name);
  std::int64_t seq = 0;
  {
    Use use(Get(kFindValueForSet));
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    const int rc = sqlite3_step(*use);
    if (rc == SQLITE_ROW) {
      seq = sqlite3_column_int64(*use, 0);
      const auto storedType = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 1));
      if (storedType == type && ColumnBytes(*use, 2) == data) return ERROR_SUCCESS;
    } else if (rc != SQLITE_DONE) {
      return Fail(rc, "read value");
    }
  }
  int rc;
  if (seq != 0) {
    Use use(Get(kUpdateValue));
    sqlite3_bind_int64(*use, 1, id);
    sqlite3_bind_int64(*use, 2, seq);
    sqlite3_bind_int64(*use, 3, type);
    BindBytes(*use, 4, data);
    rc = sqlite3_step(*use);
  } else {
    Use use(Get(kInsertValue));
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, name);
    BindText(*use, 3, folded);
    sqlite3_bind_int64(*use, 4, type);
    BindBytes(*use, 5, data);
    rc = sqlite3_step(*use);
  }
  if (rc != SQLITE_DONE) return Fail(rc, "write value");
  *changed = true;
  ++m_generation;
  return ERROR_SUCCESS;
}

LSTATUS Hive::DeleteValue(std::int64_t id, std::string_view name) {
  const std::string folded = FoldName(name);
  Use use(Get(kDeleteValue));
  sqlite3_bind_int64(*use, 1, id);
  BindText(*use, 2, folded);
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_DONE) return Fail(rc, "delete value");
  if (sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
  ++m_generation;
  return ERROR_SUCCESS;
}

LSTATUS Hive::RunOnKey(Statement which, std::int64_t id, const char* what) {
  Use use(Get(which));
  sqlite3_bind_int64(*use, 1, id);
  const int rc = sqlite3_step(*use);
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc, what);
}

LSTATUS Hive::DeleteKey(std::int64_t id) {
  if (id == kRootKeyId) return ERROR_ACCESS_DENIED;
  if (const LSTATUS status = RunOnKey(kUncountKey, id, "count key")) return status;
  if (const LSTATUS status = RunOnKey(kDeleteKey, id, "delete key")) return status;
  // Resetting the statement leaves the count of changed rows as it was.
  if (sqlite3_changes(m_db) == 0) return ERROR_KEY_DELETED;
  ++m_generation;
  return ERROR_SUCCESS;
}

LSTATUS Hive::ClearKey(std::int64_t id) {
  if (const LSTATUS status = RunOnKey(kDeleteSubkeysOf, id, "delete keys")) return status;
  if (const LSTATUS status = RunOnKey(kNoSubkeys, id, "count keys")) return status;
  if (const LSTATUS status = RunOnKey(kDeleteValuesOf, id, "delete values")) return status;
  ++m_generation;
  return ERROR_SUCCESS;
}

void Hive::NoticeCommitsInTransaction() {
  // data_version reads the snapshot the transaction just took: it differs
  // from the one seen last exactly when another connection committed since.
  Use use(Get(kDataVersion));
  const std::int64_t version = sqlite3_step(*use) == SQLITE_ROW ? sqlite3_column_int64(*use, 0) : -1;
  if (version != m_dataVersion || version < 0) {
    m_dataVersion = version;
    ++m_generation;
  }
}

LSTATUS Hive::Read(const std::function<LSTATUS()>& work) {
  if (m_db == nullptr) return ERROR_INVALID_HANDLE;
  bool began = false;
  if (m_depth == 0 && m_readDepth == 0) {
    if (const LSTATUS status = BeginRead(&began)) return status;
    NoticeCommitsInTransaction();
  }
  ++m_readDepth;
  const LSTATUS status = work();
  --m_readDepth;
  if (m_db == nullptr) return ERROR_INVALID_HANDLE;  // the work closed the hive
  EndRead(began);
  return status;
}

LSTATUS Hive::Write(const std::function<LSTATUS()>& work) {
  if (m_db == nullptr) return ERROR_INVALID_HANDLE;
  if (!m_writable) return m_refusal;
  if (m_readDepth > 0) return ERROR_ACCESS_DENIED;  // a read snapshot cannot turn into a write
  const bool outer = m_depth == 0;
  {
    Use use(Get(outer ? kBegin : kSavepoint));
    const int rc = sqlite3_step(*use);
    if (rc != SQLITE_DONE) return Fail(rc, outer ? "begin" : "savepoint");
  }
  // The lock may have been won after other processes' commits that the last
  // Refresh() could not see: what the cache holds from before may be stale.
  if (outer) NoticeCommitsInTransaction();
  ++m_depth;
  LSTATUS status = work();
  --m_depth;
  ++m_generation;
  if (m_db == nullptr) return ERROR_INVALID_HANDLE;  // the work closed the hive
  if (status == ERROR_SUCCESS) {
    Use use(Get(outer ? kCommit : kRelease));
    const int rc = sqlite3_step(*use);
    if (rc == SQLITE_DONE) return ERROR_SUCCESS;
    status = Fail(rc, "commit");
  }
  if (outer) {
    Use use(Get(kRollback));
    sqlite3_step(*use);
  } else {
    {
      Use use(Get(kRollbackTo));
      sqlite3_step(*use);
    }
    Use use(Get(kRelease));
    sqlite3_step(*use);
  }
  return status;
}

}  // namespace platform::registry

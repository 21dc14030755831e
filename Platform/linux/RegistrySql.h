#pragma once
// The SQL of the registry store's hives: the prepared statements of a
// connection and small helpers to bind and read their columns.

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "RegistryHive.h"

namespace platform::registry {

enum Hive::Statement : int {
  kFindChild,
  kKeyExists,
  kLastWrite,
  kCountSubkeys,
  kCountValues,
  kListSubkeys,
  kListValues,
  kPrefetchValues,
  kGetValue,
  kHasSubkeys,
  kInsertKey,
  kNextKeyId,
  kCountChild,
  kTouch,
  kFindValueForSet,
  kUpdateValue,
  kInsertValue,
  kDeleteValue,
  kUncountKey,
  kDeleteKey,
  kDeleteValuesOf,
  kDeleteSubkeysOf,
  kNoSubkeys,
  kDataVersion,
  kBeginRead,
  kBegin,
  kCommit,
  kRollback,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kStatementCount
};

// Binds a byte string; an empty one must still be a blob, not NULL.
inline void BindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
  sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(),
                    static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// Binds a text; an empty one must still be a text, not NULL.
inline void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

inline std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

inline std::string ColumnBytes(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

// Resets a statement when the scope ends, so that no read stays open.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : m_statement(statement) {}
  ~Use() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* operator*() const { return m_statement; }

 private:
  sqlite3_stmt* m_statement;
};

}  // namespace platform::registry

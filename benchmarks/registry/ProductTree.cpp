/*
 * Builds a four-level key tree below a three-key product path, deriving every key's values from a
 * numeric seed, and scans a hive file directly through SQLite for comparison. BuildProductTree
 * creates the path keys with MakeKey, then Build recurses level by level, passing each child a
 * seed derived from its parent's. WriteKeyValues turns one seed into up to five typed values.
 * ScanHive does not use the registry calls: it runs one read-only join over the hive's tables.
 */
#include "ProductTree.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace benchtree {

using namespace platform;

namespace {

// Creates a key below `parent` and fills its values; closes it unless `out`.
LSTATUS MakeKey(HKEY parent, const char* name, std::uint32_t seed, std::uint32_t values,
                TreeCounts* counts, HKEY* out = nullptr) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyEx(parent, name, "class", KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  status = WriteKeyValues(key, seed, values);
  // The key is counted as soon as it exists, even if writing its values fails; a failed create
  // returns before counting and leaves *out untouched.
  ++counts->keys;
  counts->values += values;
  // A handle is handed out only to a caller that asked for it and only on success, so a failing
  // status never comes with an open key.
  if (out != nullptr && status == ERROR_SUCCESS) {
    *out = key;
  } else {
    RegCloseKey(key);
  }
  return status;
}

LSTATUS Build(HKEY root, HKEY parent, const TreeShape& shape, int level, std::uint32_t seed,
              TreeCounts* counts) {
  // level indexes both this table and shape.fanOut, so it must stay within 0..3; level 3 is the
  // leaf level.
  static const char* const kLevelNames[4] = {"Product", "Module", "Component", "Item"};
  for (std::uint32_t i = 0; i < shape.fanOut[level]; ++i) {
    char name[32];
    // Items get three digits and other levels two, e.g. Item098 and Module07.
    std::snprintf(name, sizeof name, level == 3 ? "%s%03u" : "%s%02u", kLevelNames[level], i);
    // Example: the product key's seed is 3, so Product02 gets 3*131+2 = 395 and its Module01 gets
    // 395*131+1 = 51746; deeper levels wrap modulo 2^32.
    const std::uint32_t childSeed = seed * 131 + i;
    if (level == 3) {
      if (LSTATUS s = MakeKey(parent, name, childSeed, shape.valuesPerKey, counts)) return s;
      continue;
    }
    HKEY child = nullptr;
    if (LSTATUS s = MakeKey(parent, name, childSeed, shape.valuesPerKey, counts, &child)) return s;
    LSTATUS status = ERROR_SUCCESS;
    // Transactions are opened on the hive root; each covers one component's item keys, while the
    // component key itself is created before it, outside.
    if (level == 2) {
      // One transaction per component keeps each commit of moderate size.
      status = RegTransaction(root, [&] { return Build(root, child, shape, level + 1, childSeed, counts); });
    } else {
      status = Build(root, child, shape, level + 1, childSeed, counts);
    }
    // The child is closed before the status is checked, so an error deep in the recursion still
    // releases the handle.
    RegCloseKey(child);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Errors are ignored; the size includes the terminating NUL, so an empty text is stored as one
// byte.
void SetText(HKEY root, const char* path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(root, path, "", KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                static_cast<std::uint32_t>(text.size() + 1));
  RegCloseKey(key);
}

LSTATUS WriteKeyValues(HKEY key, std::uint32_t seed, std::uint32_t count) {
  char text[128];
  // The v < 5 bound limits a larger count to the five value kinds; a count of 0 writes nothing and
  // succeeds.
  for (std::uint32_t v = 0; v < count && v < 5; ++v) {
    LSTATUS status = ERROR_SUCCESS;
    switch (v) {
      case 0: {
        const int n = std::snprintf(text, sizeof text, "Element %u", seed);
        status = RegSetValueEx(key, "Name", REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                               static_cast<std::uint32_t>(n + 1));
        break;
      }
      case 1: {
        const int n = std::snprintf(text, sizeof text, "C:\\Program Files\\Trabeq\\Olmira\\data\\%08u", seed);
        status = RegSetValueEx(key, "Path", REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                               static_cast<std::uint32_t>(n + 1));
        break;
      }
      case 2:
      case 3: {
        // Example seed 5: Version = 5*9 = 45 and Flags = 5*10 = 50, each stored as four
        // little-endian bytes built by hand.
        const std::uint32_t number = seed * (v + 7);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                       static_cast<std::uint8_t>(number >> 16),
                                       static_cast<std::uint8_t>(number >> 24)};
        status = RegSetValueEx(key, v == 2 ? "Version" : "Flags", REG_DWORD, bytes, 4);
        break;
      }
      default: {
        std::uint8_t bytes[16];
        for (std::uint32_t b = 0; b < sizeof bytes; ++b) bytes[b] = static_cast<std::uint8_t>(seed + b);
        status = RegSetValueEx(key, "Data", REG_BINARY, bytes, sizeof bytes);
        break;
      }
    }
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LSTATUS BuildProductTree(HKEY root, const TreeShape& shape, TreeCounts* counts) {
  *counts = TreeCounts{};
  // The three keys of the product path, each with its values.
  HKEY software = nullptr, trabeq = nullptr, product = nullptr;
  // Path keys get seeds 1, 2 and 3, and the product key's seed 3 also seeds the tree below it.
  LSTATUS status = MakeKey(root, "Software", 1, shape.valuesPerKey, counts, &software);
  if (status == ERROR_SUCCESS) status = MakeKey(software, "Trabeq", 2, shape.valuesPerKey, counts, &trabeq);
  if (status == ERROR_SUCCESS) status = MakeKey(trabeq, "OLMIRA", 3, shape.valuesPerKey, counts, &product);
  if (status == ERROR_SUCCESS) status = Build(root, product, shape, 0, 3, counts);
  // Closes innermost first; a key whose creation failed stayed nullptr and is skipped.
  for (HKEY key : {product, trabeq, software}) {
    if (key != nullptr) RegCloseKey(key);
  }
  return status;
}

ScanTotals ScanHive(const std::string& hivePath) {
  ScanTotals totals;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(hivePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", hivePath.c_str());
    return totals;
  }
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT k.id, k.name, k.last_write, v.name, v.type, v.data "
                     "FROM keys k LEFT JOIN vals v ON v.key = k.id",
                     -1, &statement, nullptr);
  std::int64_t lastKey = -1;
  // The LEFT JOIN gives one row per value, and a single row with NULL value columns for a key
  // without values; a key is counted whenever the id differs from the previous row's.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(statement, 0);
    if (id != lastKey) {
      ++totals.keys;
      lastKey = id;
      // A key's name length is added once per key; last_write is read only to touch the column.
      totals.bytes += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, 1));
      (void)sqlite3_column_int64(statement, 2);
    }
    if (sqlite3_column_type(statement, 3) != SQLITE_NULL) {
      ++totals.values;
      (void)sqlite3_column_text(statement, 3);
      (void)sqlite3_column_int(statement, 4);
      (void)sqlite3_column_blob(statement, 5);
      // Adds the value name and data lengths after the reads above have touched each value column.
      totals.bytes += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, 3) +
                                                 sqlite3_column_bytes(statement, 5));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return totals;
}

const char* SqliteVersion() { return sqlite3_libversion(); }

}  // namespace benchtree

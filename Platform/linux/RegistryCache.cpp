// Reads of a hive through the cache of what is known about its keys, and the
// check that tells whether another process changed the hive since.
#include <atomic>
#include <cstring>

#include "RegistryHive.h"
#include "RegistryPath.h"
#include "RegistrySql.h"

namespace platform::registry {
namespace {

// Entries (keys, names and values together) the newer half of the cache
// holds before it becomes the older half: about 1 MB each. A walk over the
// tree needs the lists of the keys it is in and the values of the subkeys it
// visits next, far fewer; reading a large tree twice reads it from SQLite
// twice, which its page cache and the system's make cheap.
constexpr std::size_t kCacheLimit = 8192;
// Listing the subkeys of a key also reads the values of those subkeys, which
// a caller that walks the tree asks for next, when there are not too many.
constexpr std::size_t kPrefetchChildren = 256;
constexpr std::size_t kPrefetchRows = 4096;
constexpr std::size_t kPrefetchBytes = 1 << 20;
// Beyond this many values a lookup by name asks SQLite instead of scanning the list.
constexpr std::size_t kScanValuesUpTo = 64;

constexpr std::size_t kWalIndexRegion = 32768;
constexpr std::size_t kWalHeaderSize = 48;

// The child-map key of (parent, name): the parent id's bytes and the folded name.
std::size_t ChildKey(std::int64_t parent, std::string_view name, char (&buffer)[8 + kMaxName + 1]) {
  std::memcpy(buffer, &parent, 8);
  const std::size_t length = name.size() <= kMaxName ? name.size() : kMaxName;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[i];
    buffer[8 + i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return 8 + length;
}

unsigned char Folded(char c) {
  return static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
}

// Compares the folded forms of two names byte by byte, as the hive orders them.
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = Folded(a[i]), y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareFolded(a, b) == 0;
}

}  // namespace

void Hive::SyncCache() {
  if (m_cacheGeneration != m_generation) {
    ClearCache();
    m_cacheGeneration = m_generation;
  }
}

void Hive::ClearCache() {
  m_lastRecord = nullptr;
  m_records.clear();
  m_children.clear();
  m_olderRecords.clear();
  m_olderChildren.clear();
  m_cachedItems = 0;
}

void Hive::Reserve(std::size_t items) {
  SyncCache();
  if (m_cachedItems + items > kCacheLimit) {
    // Records keep their place when the newer half becomes the older one (the
    // nodes move with the map); only those of the old older half go.
    m_olderRecords = std::move(m_records);
    m_olderChildren = std::move(m_children);
    m_records.clear();
    m_children.clear();
    m_cachedItems = 0;
    if (m_lastRecord != nullptr && m_olderRecords.find(m_lastId) == m_olderRecords.end()) m_lastRecord = nullptr;
  }
  m_cachedItems += items;
}

Hive::KeyRecord* Hive::Known(std::int64_t id) {
  SyncCache();
  if (m_lastRecord != nullptr && m_lastId == id) return m_lastRecord;
  auto found = m_records.find(id);
  if (found == m_records.end()) {
    auto older = m_olderRecords.find(id);
    if (older == m_olderRecords.end()) return nullptr;
    // Used again: back into the newer half, in place (the node moves, not the record).
    const KeyRecord& record = older->second;
    m_cachedItems += 1 + record.subkeys.size() + record.values.size();
    found = m_records.insert(m_olderRecords.extract(older)).position;
  }
  m_lastId = id;
  m_lastRecord = &found->second;  // records stay in place until the older half is dropped
  return m_lastRecord;
}

Hive::KeyRecord& Hive::Record(std::int64_t id) {
  if (KeyRecord* known = Known(id)) return *known;  // one record per key, whichever half held it
  return m_records[id];
}

bool Hive::ReadWalHeader(unsigned char header[kWalHeaderSize]) {
  if (m_immutable || m_db == nullptr) return false;
  if (m_walIndex == nullptr) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return false;
    }
    // The region SQLite mapped already; nothing is made or grown.
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, static_cast<int>(kWalIndexRegion), 0, &region) != SQLITE_OK ||
        region == nullptr) {
      return false;
    }
    m_walIndex = static_cast<const volatile unsigned char*>(region);
  }
  // The writer stores the second copy, then the first: equal copies read
  // first-then-second make a header that no writer was changing. (The region
  // is page-aligned; the header is read in 8-byte words.)
  constexpr std::size_t kWords = kWalHeaderSize / 8;
  const volatile auto* words = reinterpret_cast<const volatile std::uint64_t*>(
      static_cast<const volatile void*>(m_walIndex));
  std::uint64_t first[kWords], second[kWords];
  for (std::size_t i = 0; i < kWords; ++i) first[i] = words[i];
  std::atomic_thread_fence(std::memory_order_acquire);
  for (std::size_t i = 0; i < kWords; ++i) second[i] = words[kWords + i];
  if (std::memcmp(first, second, kWalHeaderSize) != 0) return false;
  std::memcpy(header, first, kWalHeaderSize);
  return header[12] != 0;  // isInit
}

void Hive::Refresh() {
  // Inside a transaction the snapshot cannot change under this process.
  if (m_db == nullptr || m_depth > 0 || m_readDepth > 0 || m_immutable) return;
  unsigned char header[kWalHeaderSize];
  const bool readable = ReadWalHeader(header);
  if (readable && m_walHeaderValid && std::memcmp(header, m_walHeader, kWalHeaderSize) == 0) return;
  // Something committed (or the header cannot tell): ask SQLite.
  {
    Use use(Get(kDataVersion));
    if (sqlite3_step(*use) == SQLITE_ROW) {
      const std::int64_t version = sqlite3_column_int64(*use, 0);
      if (version != m_dataVersion) {
        m_dataVersion = version;
        ++m_generation;
      }
    } else {
      ++m_generation;
    }
  }
  m_walHeaderValid = readable;
  if (readable) std::memcpy(m_walHeader, header, kWalHeaderSize);
}

LSTATUS Hive::BeginRead(bool* began) {
  *began = false;
  if (m_depth > 0 || m_readDepth > 0) return ERROR_SUCCESS;  // inside a transaction already
  Use use(Get(kBeginRead));
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_DONE) return Fail(rc, "begin read");
  *began = true;
  return ERROR_SUCCESS;
}

void Hive::EndRead(bool began) {
  if (!began) return;
  Use use(Get(kCommit));
  sqlite3_step(*use);
}

LSTATUS Hive::FindChild(std::int64_t parent, std::string_view name, std::int64_t* child) {
  if (const KeyRecord* record = Known(parent); record != nullptr && record->hasSubkeys) {
    // The parent's list is complete and in folded-name order.
    const auto& list = record->subkeys;
    std::size_t low = 0, high = list.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      const int order = CompareFolded(list[middle].name, name);
      if (order == 0) {
        *child = list[middle].id;
        return ERROR_SUCCESS;
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
  char buffer[8 + kMaxName + 1];
  const std::size_t length = ChildKey(parent, name, buffer);
  const std::string_view childKey(buffer, length);
  if (const auto found = m_children.find(childKey); found != m_children.end()) {
    *child = found->second;
    return ERROR_SUCCESS;
  }
  if (const auto older = m_olderChildren.find(childKey); older != m_olderChildren.end()) {
    *child = older->second;
    return ERROR_SUCCESS;
  }
  Use use(Get(kFindChild));
  sqlite3_bind_int64(*use, 1, parent);
  BindText(*use, 2, std::string_view(buffer + 8, length - 8));
  const int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(rc, "find key");
  *child = sqlite3_column_int64(*use, 0);
  Reserve(2);
  m_children.emplace(std::string(buffer, length), *child);
  Record(*child).exists = true;
  return ERROR_SUCCESS;
}

LSTATUS Hive::StepToKeyRow(sqlite3_stmt* statement, std::int64_t id, const char* what) {
  sqlite3_bind_int64(statement, 1, id);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return rc == SQLITE_ROW ? ERROR_SUCCESS : Fail(rc, what);
}

LSTATUS Hive::KeyExists(std::int64_t id) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->exists) return ERROR_SUCCESS;
  Use use(Get(kKeyExists));
  if (const LSTATUS status = StepToKeyRow(*use, id, "find key")) return status;
  Reserve(1);
  Record(id).exists = true;
  return ERROR_SUCCESS;
}

LSTATUS Hive::LastWrite(std::int64_t id, std::uint64_t* lastWrite) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasLastWrite) {
    *lastWrite = record->lastWrite;
    return ERROR_SUCCESS;
  }
  Use use(Get(kLastWrite));
  if (const LSTATUS status = StepToKeyRow(*use, id, "read key")) return status;
  *lastWrite = static_cast<std::uint64_t>(sqlite3_column_int64(*use, 0));
  Reserve(1);
  KeyRecord& record = Record(id);
  record.exists = record.hasLastWrite = true;
  record.lastWrite = *lastWrite;
  return ERROR_SUCCESS;
}

LSTATUS Hive::CountSubkeys(std::int64_t id, std::uint32_t* count) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasSubkeys) {
    *count = static_cast<std::uint32_t>(record->subkeys.size());
    return ERROR_SUCCESS;
  }
  Use use(Get(kCountSubkeys));
  if (const LSTATUS status = StepToKeyRow(*use, id, "count keys")) return status;
  *count = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 0));
  return ERROR_SUCCESS;
}

LSTATUS Hive::CountValues(std::int64_t id, std::uint32_t* count) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasValues) {
    *count = static_cast<std::uint32_t>(record->values.size());
    return ERROR_SUCCESS;
  }
  Use use(Get(kCountValues));
  sqlite3_bind_int64(*use, 1, id);
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_ROW) return Fail(rc, "count values");
  *count = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 0));
  return ERROR_SUCCESS;
}

LSTATUS Hive::HasSubkeys(std::int64_t id, bool* has) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasSubkeys) {
    *has = !record->subkeys.empty();
    return ERROR_SUCCESS;
  }
  Use use(Get(kHasSubkeys));
  if (const LSTATUS status = StepToKeyRow(*use, id, "find subkeys")) return status;
  *has = sqlite3_column_int(*use, 0) != 0;
  return ERROR_SUCCESS;
}

LSTATUS Hive::LoadSubkeys(std::int64_t id, std::vector<SubkeyEntry>* list, std::vector<bool>* leaves) {
  Use use(Get(kListSubkeys));
  sqlite3_bind_int64(*use, 1, id);
  int rc;
  while ((rc = sqlite3_step(*use)) == SQLITE_ROW) {
    SubkeyEntry entry;
    entry.id = sqlite3_column_int64(*use, 0);
    entry.name = ColumnText(*use, 1);
    entry.keyClass = ColumnText(*use, 2);
    entry.lastWrite = static_cast<std::uint64_t>(sqlite3_column_int64(*use, 3));
    list->push_back(std::move(entry));
    leaves->push_back(sqlite3_column_int(*use, 4) == 0);
  }
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc, "list keys");
}

LSTATUS Hive::LoadValues(std::int64_t id, std::vector<ValueEntry>* list) {
  Use use(Get(kListValues));
  sqlite3_bind_int64(*use, 1, id);
  int rc;
  while ((rc = sqlite3_step(*use)) == SQLITE_ROW) {
    ValueEntry entry;
    entry.name = ColumnText(*use, 0);
    entry.type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 1));
    entry.data = ColumnBytes(*use, 2);
    list->push_back(std::move(entry));
  }
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc, "list values");
}

LSTATUS Hive::Subkeys(std::int64_t id, const std::vector<SubkeyEntry>** list) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasSubkeys) {
    *list = &record->subkeys;
    return ERROR_SUCCESS;
  }
  // One read transaction: the list, the key's existence and the subkeys'
  // values all come from the same state of the hive.
  bool began = false;
  if (const LSTATUS status = BeginRead(&began)) return status;
  std::vector<SubkeyEntry> subkeys;
  std::vector<bool> leaves;
  LSTATUS status = LoadSubkeys(id, &subkeys, &leaves);
  if (status == ERROR_SUCCESS && subkeys.empty() && id != kRootKeyId) status = KeyExists(id);

  // The subkeys' values, grouped by key in id order.
  std::vector<std::pair<std::int64_t, std::vector<ValueEntry>>> groups;
  bool complete = false;
  if (status == ERROR_SUCCESS && !subkeys.empty() && subkeys.size() <= kPrefetchChildren) {
    Use use(Get(kPrefetchValues));
    sqlite3_bind_int64(*use, 1, id);
    std::size_t rows = 0, bytes = 0;
    int rc;
    while ((rc = sqlite3_step(*use)) == SQLITE_ROW) {
      if (++rows > kPrefetchRows || bytes > kPrefetchBytes) break;
      const std::int64_t key = sqlite3_column_int64(*use, 0);
      if (groups.empty() || groups.back().first != key) groups.emplace_back(key, std::vector<ValueEntry>());
      ValueEntry entry;
      entry.name = ColumnText(*use, 1);
      entry.type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 2));
      entry.data = ColumnBytes(*use, 3);
      bytes += entry.name.size() + entry.data.size();
      groups.back().second.push_back(std::move(entry));
    }
    complete = rc == SQLITE_DONE;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      groups.clear();  // only an optimisation: the values are read when asked for
    } else if (!complete && !groups.empty()) {
      groups.pop_back();  // the last key may be cut short
    }
  }
  EndRead(began);
  if (status != ERROR_SUCCESS) return status;

  // What the listing tells about each subkey is kept when a walk into the
  // subkeys is likely: for a short list, not for a huge one.
  const bool keepSubkeys = subkeys.size() <= kPrefetchChildren;
  std::size_t items = 1 + (keepSubkeys ? 2 * subkeys.size() : subkeys.size());
  for (const auto& group : groups) items += group.second.size();
  Reserve(items);
  for (std::size_t i = 0; keepSubkeys && i < subkeys.size(); ++i) {
    const SubkeyEntry& entry = subkeys[i];
    KeyRecord& child = Record(entry.id);
    child.exists = child.hasLastWrite = true;
    child.lastWrite = entry.lastWrite;
    if (leaves[i] && !child.hasSubkeys) {
      child.hasSubkeys = true;
      child.subkeys.clear();
    }
    if (complete) child.hasValues = true;  // a subkey without rows has no values
  }
  for (auto& group : groups) {
    KeyRecord& child = Record(group.first);
    child.values = std::move(group.second);
    child.hasValues = true;
  }
  KeyRecord& record = Record(id);
  record.exists = true;
  record.subkeys = std::move(subkeys);
  record.hasSubkeys = true;
  *list = &record.subkeys;
  return ERROR_SUCCESS;
}

LSTATUS Hive::Values(std::int64_t id, const std::vector<ValueEntry>** list) {
  if (const KeyRecord* record = Known(id); record != nullptr && record->hasValues) {
    *list = &record->values;
    return ERROR_SUCCESS;
  }
  bool began = false;
  if (const LSTATUS status = BeginRead(&began)) return status;
  std::vector<ValueEntry> values;
  LSTATUS status = LoadValues(id, &values);
  if (status == ERROR_SUCCESS && values.empty() && id != kRootKeyId) status = KeyExists(id);
  EndRead(began);
  if (status != ERROR_SUCCESS) return status;
  Reserve(1 + values.size());
  KeyRecord& record = Record(id);
  record.exists = true;
  record.values = std::move(values);
  record.hasValues = true;
  *list = &record.values;
  return ERROR_SUCCESS;
}

LSTATUS Hive::GetValue(std::int64_t id, std::string_view name, const ValueEntry** entry,
                       ValueEntry* scratch) {
  if (const KeyRecord* record = Known(id);
      record != nullptr && record->hasValues && record->values.size() <= kScanValuesUpTo) {
    for (const ValueEntry& value : record->values) {
      if (SameFolded(value.name, name)) {
        *entry = &value;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
  const std::string folded = FoldName(name);
  Use use(Get(kGetValue));
  sqlite3_bind_int64(*use, 1, id);
  BindText(*use, 2, folded);
  const int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(rc, "read value");
  scratch->name = std::string(name);
  scratch->type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 0));
  scratch->data = ColumnBytes(*use, 1);
  *entry = scratch;
  return ERROR_SUCCESS;
}

}  // namespace platform::registry

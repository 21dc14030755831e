/*
 * Compares a current package report with a reference one through the same record-handler
 * interface, used twice. ReferenceReader's Collector stores every reference record in a Model and
 * indexes it by name: INI keys and registry paths are folded to upper case, file names are kept as
 * given. CurrentReader's Comparer, created on its first call, then looks up each current record as
 * it arrives, marks the matched reference record as seen, and appends any additions and changes to
 * the differences list. Finish must come after both reads. It adds the unseen reference records as
 * removals and the header changes, then sorts the whole list.
 */
#include "ReportComparison.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "JsonReport.h"
#include "JsonWriter.h"
#include "Platform/Registry.h"

namespace {

constexpr std::size_t kShownDataBytes = 64;  // longer data shows its first bytes and its size

// Registry and INI names compare as their stores compare them.
const std::string& FoldInto(const std::string& name, std::string* folded) {
  // Writes into the caller's buffer so that repeated lookups reuse its storage. Only ASCII a to z
  // change; every other byte, UTF-8 included, stays as it is. For example, "Software\Olmira"
  // becomes "SOFTWARE\OLMIRA".
  folded->assign(name);
  for (char& c : *folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return *folded;
}

// Returns its own string, for keys that are stored in the maps or compared while sorting.
std::string Folded(const std::string& name) {
  std::string folded;
  return FoldInto(name, &folded);
}

// Indexes kRegistryRootNames by the enum's value. The same index selects Model::roots, and
// AddRemoved counts through 0 and 1, so the three must keep one order.
const char* SectionOf(RegistryRoot root) { return kRegistryRootNames[static_cast<int>(root)]; }

// The name is not compared, because values are paired by name before this is called. The index is
// not compared either.
bool SameValue(const ReportValue& a, const ReportValue& b) {
  return a.unreadable == b.unreadable && a.type == b.type && a.data == b.data;
}

// Gives the same answer as comparing two Folded strings, without allocating.
bool EqualFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Unreadable values carry no name, so they pair only with another unreadable value at the same
// index, never with a readable one.
bool SameName(const ReportValue& a, const ReportValue& b) {
  if (a.unreadable || b.unreadable) return a.unreadable && b.unreadable && a.index == b.index;
  return EqualFolded(a.name, b.name);
}

// The sections in the order the differences are shown.
constexpr const char* kSectionOrder[] = {"installed_files", "base_ini", "machine", "HKEY_LOCAL_MACHINE",
                                         "HKEY_CURRENT_USER"};

// A section not listed ranks after every listed one.
std::size_t SectionRank(const std::string& section) {
  for (std::size_t i = 0; i < std::size(kSectionOrder); ++i) {
    if (section == kSectionOrder[i]) return i;
  }
  return std::size(kSectionOrder);
}

}  // namespace

// The reference report's records, each findable by its folded name.
class ReportComparison::Model {
 public:
  // One registry root: its keys in reading order, a map from folded path to position, and seen
  // flags parallel to the keys.
  struct Keys {
    std::vector<ReportKey> keys;
    std::unordered_map<std::string, std::size_t> byPath;
    std::vector<bool> seen;
  };
  std::vector<ReportFile> files;
  std::unordered_map<std::string, std::size_t> fileByName;
  std::vector<bool> filesSeen;
  std::vector<ReportIniEntry> entries;
  std::unordered_map<std::string, std::size_t> entryByKey;
  std::vector<bool> entriesSeen;
  // Indexed by RegistryRoot cast to int.
  std::array<Keys, 2> roots;
};

class ReportComparison::Collector final : public ReportRecordHandler {
 public:
  explicit Collector(Model& model) : m_model(model) {}
  // A name met twice keeps its first record, as the comparison finds it.
  void OnFile(ReportFile&& file) override {
    // When the name is already present, emplace fails and this record is dropped. Otherwise the
    // stored index is the position the record is about to take.
    if (m_model.fileByName.emplace(file.name, m_model.files.size()).second) m_model.files.push_back(std::move(file));
  }
  void OnIniEntry(ReportIniEntry&& entry) override {
    if (m_model.entryByKey.emplace(Folded(entry.key), m_model.entries.size()).second) {
      m_model.entries.push_back(std::move(entry));
    }
  }
  void OnKey(RegistryRoot root, ReportKey&& key) override {
    Model::Keys& keys = m_model.roots[static_cast<int>(root)];
    if (keys.byPath.emplace(Folded(key.path), keys.keys.size()).second) keys.keys.push_back(std::move(key));
  }

 private:
  Model& m_model;
};

class ReportComparison::Comparer final : public ReportRecordHandler {
 public:
  // Sizes the seen flags to the reference as it stands now. The reference must therefore be read
  // whole before the first CurrentReader call, or later reference records would have no flag.
  Comparer(Model& model, bool includeTimes, std::vector<Difference>& out)
      : m_model(model), m_includeTimes(includeTimes), m_out(out) {
    m_model.filesSeen.assign(m_model.files.size(), false);
    m_model.entriesSeen.assign(m_model.entries.size(), false);
    for (Model::Keys& keys : m_model.roots) keys.seen.assign(keys.keys.size(), false);
  }

  void OnFile(ReportFile&& file) override {
    // File names are looked up exactly, without folding.
    const auto found = m_model.fileByName.find(file.name);
    if (found == m_model.fileByName.end()) {
      Add("installed_files", Difference::Change::kAdded, "file", file.name, "product_version", std::nullopt,
          file.productVersion);
      return;
    }
    // A second current record matching the same reference record adds no difference.
    if (m_model.filesSeen[found->second]) return;
    m_model.filesSeen[found->second] = true;
    const ReportFile& old = m_model.files[found->second];
    if (old.productVersion != file.productVersion) {
      Add("installed_files", Difference::Change::kChanged, "file", file.name, "product_version", old.productVersion,
          file.productVersion);
    }
    if (m_includeTimes && old.modified != file.modified) {
      Add("installed_files", Difference::Change::kChanged, "file", file.name, "modified", old.modified, file.modified);
    }
  }

  void OnIniEntry(ReportIniEntry&& entry) override {
    const auto found = m_model.entryByKey.find(FoldInto(entry.key, &m_folded));
    if (found == m_model.entryByKey.end()) {
      Add("base_ini", Difference::Change::kAdded, "entry", entry.key, "", std::nullopt, entry.value);
      return;
    }
    if (m_model.entriesSeen[found->second]) return;
    m_model.entriesSeen[found->second] = true;
    const ReportIniEntry& old = m_model.entries[found->second];
    if (old.value != entry.value) {
      Add("base_ini", Difference::Change::kChanged, "entry", entry.key, "", old.value, entry.value);
    }
  }

  void OnKey(RegistryRoot root, ReportKey&& key) override {
    Model::Keys& keys = m_model.roots[static_cast<int>(root)];
    const char* section = SectionOf(root);
    const auto found = keys.byPath.find(FoldInto(key.path, &m_folded));
    if (found == keys.byPath.end()) {
      // A key that is new reports only how many values it has, not each value.
      Difference& added = Add(section, Difference::Change::kAdded, "key", key.path, "", std::nullopt, std::nullopt);
      added.valueCount = key.values.size();
      return;
    }
    if (keys.seen[found->second]) return;
    keys.seen[found->second] = true;
    const ReportKey& old = keys.keys[found->second];
    // Last-write times count only when includeTimes was given.
    if (m_includeTimes && old.lastWrite != key.lastWrite) {
      Add(section, Difference::Change::kChanged, "key", key.path, "last_write", old.lastWrite, key.lastWrite);
    }
    CompareValues(section, old, key);
  }

  // The reference's records the current report did not have.
  void AddRemoved() {
    // Removals are listed in the reference's reading order: files, then INI entries, then each
    // root's keys.
    for (std::size_t i = 0; i < m_model.files.size(); ++i) {
      if (m_model.filesSeen[i]) continue;
      const ReportFile& file = m_model.files[i];
      Add("installed_files", Difference::Change::kRemoved, "file", file.name, "product_version", file.productVersion,
          std::nullopt);
    }
    for (std::size_t i = 0; i < m_model.entries.size(); ++i) {
      if (m_model.entriesSeen[i]) continue;
      Add("base_ini", Difference::Change::kRemoved, "entry", m_model.entries[i].key, "", m_model.entries[i].value,
          std::nullopt);
    }
    for (int root = 0; root < 2; ++root) {
      const Model::Keys& keys = m_model.roots[root];
      for (std::size_t i = 0; i < keys.keys.size(); ++i) {
        if (keys.seen[i]) continue;
        Difference& removed = Add(kRegistryRootNames[root], Difference::Change::kRemoved, "key", keys.keys[i].path, "",
                                  std::nullopt, std::nullopt);
        removed.valueCount = keys.keys[i].values.size();
      }
    }
  }

  // The returned reference points into m_out and stays valid only until the next emplace_back, so
  // callers set valueCount at once.
  Difference& Add(const std::string& section, Difference::Change change, const std::string& item,
                  const std::string& subject, const std::string& field, std::optional<std::string> oldText,
                  std::optional<std::string> newText) {
    Difference& difference = m_out.emplace_back();
    difference.section = section;
    difference.change = change;
    difference.item = item;
    difference.subject = subject;
    difference.field = field;
    difference.oldText = std::move(oldText);
    difference.newText = std::move(newText);
    return difference;
  }

 private:
  void CompareValues(const char* section, const ReportKey& old, const ReportKey& current) {
    // Each current value takes the first unmatched old value with the same name, so duplicate
    // names pair up in order. For example, old [A, B] and current [B, C] give: B matched with old
    // index 1 and compared, C added, A removed.
    std::vector<bool> matched(old.values.size(), false);
    for (const ReportValue& value : current.values) {
      const std::size_t found = FindOldValue(old.values, value, matched);
      if (found == old.values.size()) {
        AddValue(section, Difference::Change::kAdded, current.path, nullptr, &value);
        continue;
      }
      matched[found] = true;
      const ReportValue& before = old.values[found];
      if (!SameValue(before, value)) AddValue(section, Difference::Change::kChanged, current.path, &before, &value);
    }
    for (std::size_t i = 0; i < old.values.size(); ++i) {
      if (!matched[i]) AddValue(section, Difference::Change::kRemoved, current.path, &old.values[i], nullptr);
    }
  }

  // The first old value not yet matched that is `value` (by name; an
  // unreadable one by its index); the count when there is none. Keys hold
  // few values: most often the one at the same place is it.
  static std::size_t FindOldValue(const std::vector<ReportValue>& old, const ReportValue& value,
                                  const std::vector<bool>& matched) {
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (!matched[i] && SameName(old[i], value)) return i;
    }
    return old.size();
  }

  void AddValue(const char* section, Difference::Change change, const std::string& path, const ReportValue* before,
                const ReportValue* after) {
    // The field holds the value's name, taken from the current value when there is one and from
    // the old value otherwise.
    Difference& difference =
        Add(section, change, "value", path, (after ? after : before)->name, std::nullopt, std::nullopt);
    if (before) difference.oldValue = *before;
    if (after) difference.newValue = *after;
  }

  Model& m_model;
  bool m_includeTimes;
  std::vector<Difference>& m_out;
  std::string m_folded;  // reused for every lookup
};

ReportComparison::ReportComparison(bool includeTimes)
    : m_includeTimes(includeTimes),
      m_reference(std::make_unique<Model>()),
      m_collector(std::make_unique<Collector>(*m_reference)) {}

ReportComparison::~ReportComparison() = default;

ReportRecordHandler& ReportComparison::ReferenceReader() { return *m_collector; }

ReportRecordHandler& ReportComparison::CurrentReader() {
  // Created on the first call, which fixes the seen flags to the reference read so far.
  if (!m_comparer) m_comparer = std::make_unique<Comparer>(*m_reference, m_includeTimes, m_differences);
  return *m_comparer;
}

void ReportComparison::Finish(const ReportHeader& reference, const ReportHeader& current) {
  // Going through CurrentReader makes the Comparer exist even if the current report had no
  // records, so every reference record is then listed as removed.
  Comparer& comparer = static_cast<Comparer&>(CurrentReader());
  comparer.AddRemoved();
  if (reference.folder != current.folder) {
    comparer.Add("installed_files", Difference::Change::kChanged, "folder", "", "", reference.folder, current.folder);
  }
  if (reference.iniPath != current.iniPath) {
    comparer.Add("base_ini", Difference::Change::kChanged, "path", "", "", reference.iniPath, current.iniPath);
  }
  if (m_includeTimes) {
    if (reference.hostName != current.hostName) {
      comparer.Add("machine", Difference::Change::kChanged, "host_name", "", "", reference.hostName, current.hostName);
    }
    if (reference.os != current.os) {
      comparer.Add("machine", Difference::Change::kChanged, "os", "", "", reference.os, current.os);
    }
  }
  // Grouped by section; within a registry root by key path, so that a key's
  // changes stand together whichever report named them first.
  std::stable_sort(m_differences.begin(), m_differences.end(), [](const Difference& a, const Difference& b) {
    // Sections sort by their rank in kSectionOrder. Because stable_sort is used, equal sections
    // keep the order in which their differences were found.
    const std::size_t rankA = SectionRank(a.section);
    const std::size_t rankB = SectionRank(b.section);
    if (rankA != rankB) return rankA < rankB;
    // Outside the registry roots, nothing else orders the differences. Within a root, differences
    // sort by folded key path, and ties keep their found order.
    if (a.section.rfind("HKEY_", 0) != 0) return false;
    return Folded(a.subject) < Folded(b.subject);
  });
}

std::string DescribeValue(const ReportValue& value) {
  if (value.unreadable) return "(unreadable)";
  const char* typeName = KnownRegistryTypeName(value.type);
  // A type without a known name shows as "type " and its number, for example "type 11".
  std::string text = typeName != nullptr ? typeName : "type " + std::to_string(value.type);
  text += ' ';
  const std::string& data = value.data;
  // A REG_DWORD shows as a number only when its data is exactly 4 bytes. Other sizes fall through
  // to hexadecimal.
  if (value.type == platform::REG_DWORD && data.size() == 4) return text + std::to_string(DwordOf(data));
  // Text whose data is empty or does not end in a zero falls through to hexadecimal as well.
  if (IsTextType(value.type) && !data.empty() && data.back() == '\0') {
    // The text as JSON writes it; text that is not UTF-8 also shows its bytes.
    const std::string_view body(data.data(), data.size() - 1);
    text += QuotedText(body);
    if (IsValidUtf8(body)) return text;
    text += " bytes ";
  }
  // Hexadecimal of at most the first 64 bytes. For 100 bytes of data, the hex of 64 is followed by
  // "... (100 bytes)".
  text += HexText(std::string_view(data).substr(0, kShownDataBytes));
  if (data.size() > kShownDataBytes) text += "... (" + std::to_string(data.size()) + " bytes)";
  return text;
}

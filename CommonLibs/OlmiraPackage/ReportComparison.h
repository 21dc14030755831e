#pragma once
// What differs between two JSON package reports: files added, removed or
// with another version (or date); base INI entries; registry keys added or
// removed; values added, removed or changed. Times (file dates, key
// last-write times) and the machine's identity (host name, system) count
// only when asked for; the moment each report was made never counts.
//
// The reference is kept whole (compactly, as bytes); the current report is
// compared record by record as it is read, so only one report is held.
// Names compare as the stores compare them: registry paths, value names and
// INI keys without regard to ASCII case, file names exactly.
//
// Thread-safety: an object belongs to one thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportReader.h"

struct Difference {
  enum class Change { kAdded, kRemoved, kChanged };
  // The part of the report: "machine", "installed_files", "base_ini",
  // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
  std::string section;
  Change change = Change::kChanged;
  // What changed: "host_name", "os", "folder", "file", "path", "entry",
  // "key" or "value".
  std::string item;
  // The file name, INI key or key path (empty for the section's own fields).
  std::string subject;
  // For a changed file or key: the field ("product_version", "modified",
  // "last_write"); for a value: its name.
  std::string field;
  // Before and after (absent: null or not there). Values use the value
  // members; everything else the texts.
  std::optional<ReportValue> oldValue, newValue;
  std::optional<std::string> oldText, newText;
  // The number of values of a key added or removed.
  std::size_t valueCount = 0;
};

class ReportComparison {
 public:
  explicit ReportComparison(bool includeTimes);
  ~ReportComparison();
  ReportComparison(const ReportComparison&) = delete;
  ReportComparison& operator=(const ReportComparison&) = delete;

  // Keeps every record of the reference report.
  ReportRecordHandler& ReferenceReader();
  // Compares every record of the current report with the reference.
  // REQUIRES: the reference was read whole.
  ReportRecordHandler& CurrentReader();
  // Adds what the records alone cannot tell: the header fields, and what the
  // current report lacks. REQUIRES: both reports were read whole.
  void Finish(const ReportHeader& reference, const ReportHeader& current);

  // In sections (files, base INI, machine, the two registry roots), in the
  // order they were found within each section.
  const std::vector<Difference>& differences() const { return m_differences; }

 private:
  class Model;
  class Collector;
  class Comparer;

  bool m_includeTimes;
  std::unique_ptr<Model> m_reference;
  std::unique_ptr<Collector> m_collector;
  std::unique_ptr<Comparer> m_comparer;
  std::vector<Difference> m_differences;
};

// The value as a person reads it: "REG_DWORD 150", "REG_SZ \"text\"",
// "REG_BINARY 4f4c4d" (long data cut, with its size).
std::string DescribeValue(const ReportValue& value);

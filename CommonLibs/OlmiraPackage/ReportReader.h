#pragma once
// Reads a JSON package report (JsonReport.h) back into exact bytes, one
// record at a time: each installed file, base INI entry and registry key is
// handed over as soon as it is parsed and then dropped, so reading a report
// needs memory for one key, not for the document. Texts come back as the
// bytes they stood for ("<name>_hex" taken when present), values as their
// whole data.
//
// Thread-safety: a reader belongs to one thread.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct ReportValue {
  std::string name;
  std::uint32_t type = 0;
  std::string data;  // the whole data, exactly as stored
  // A value the report could not read: only its index is known.
  bool unreadable = false;
  std::uint32_t index = 0;
};

struct ReportKey {
  std::string path;
  std::string lastWrite;  // ISO 8601 UTC; empty when the report had none
  std::vector<ReportValue> values;
};

struct ReportFile {
  std::string name;
  std::optional<std::string> productVersion;
  std::string modified;
};

struct ReportIniEntry {
  std::string key;
  std::string value;
};

// The report's own fields (everything but the lists).
struct ReportHeader {
  std::string time;
  std::string hostName;
  std::string os;
  std::string folder;
  std::string iniPath;
};

enum class RegistryRoot { kLocalMachine = 0, kCurrentUser = 1 };
constexpr const char* kRegistryRootNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};

class ReportRecordHandler {
 public:
  virtual ~ReportRecordHandler() = default;
  virtual void OnFile(ReportFile&& file) = 0;
  virtual void OnIniEntry(ReportIniEntry&& entry) = 0;
  virtual void OnKey(RegistryRoot root, ReportKey&& key) = 0;
};

// Reads the report in `stream` from its current position to its end,
// calling `handler` for every record, and fills `header`. Returns false with
// a sentence in *problem (without the file's name) when the stream is not a
// package report of a schema version this program reads; the records handed
// over until then may be incomplete.
bool ReadPackageReport(std::FILE* stream, ReportRecordHandler& handler, ReportHeader* header, std::string* problem);

// The name a report gives a value type ("REG_SZ"); null for the types it
// writes as numbers. And back: false for a name it does not know.
const char* KnownRegistryTypeName(std::uint32_t type);
bool RegistryTypeFromName(const std::string& name, std::uint32_t* type);

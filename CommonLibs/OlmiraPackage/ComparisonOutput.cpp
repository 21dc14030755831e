// The two forms of a comparison's result (ComparisonCommand.h).
#include <string>

#include "ComparisonCommand.h"
#include "JsonReport.h"
#include "JsonWriter.h"

namespace {

// The return after the switch is reached only for a value outside the three named changes.
const char* ChangeWord(Difference::Change change) {
  switch (change) {
    case Difference::Change::kAdded:
      return "added";
    case Difference::Change::kRemoved:
      return "removed";
    case Difference::Change::kChanged:
      return "changed";
  }
  return "changed";
}

// Maps a report's section keys to their titles; any key not listed here is titled "Other".
const char* SectionTitle(const std::string& section) {
  if (section == "installed_files") return "Installed files";
  if (section == "base_ini") return "Base INI";
  if (section == "machine") return "Machine";
  if (section == "HKEY_LOCAL_MACHINE") return "Registry HKEY_LOCAL_MACHINE";
  if (section == "HKEY_CURRENT_USER") return "Registry HKEY_CURRENT_USER";
  return "Other";
}

// A path on one line: invalid UTF-8 shown as U+FFFD, control characters as '?'.
std::string Shown(const std::string& path) {
  std::string text = ReadableUtf8(path);
  // Bytes of multi-byte characters are 0x80 or more, so only the single-byte control characters
  // and DEL become '?'.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

// An absent text shows as the bare word none, unquoted, so it never looks like a quoted "none"
// text.
std::string ShownText(const std::optional<std::string>& text) { return text ? QuotedText(*text) : "none"; }

std::string FieldName(const std::string& field) {
  if (field == "product_version") return "product version";
  if (field == "modified") return "modified";
  if (field == "last_write") return "last written";
  return field;
}

// The line's shape is chosen by the item: values, keys, files or entries, and otherwise a field of
// the section itself.
std::string DescribeLine(const Difference& d) {
  if (d.item == "value") {
    std::string line = Shown(d.subject) + "  value " + QuotedText(d.field) + ": ";
    // Relies on a changed value carrying both sides; an added one shows only the new side and a
    // removed one only the old.
    if (d.change == Difference::Change::kChanged)
      return line + DescribeValue(*d.oldValue) + " -> " + DescribeValue(*d.newValue);
    return line + DescribeValue(d.change == Difference::Change::kAdded ? *d.newValue : *d.oldValue);
  }
  if (d.item == "key") {
    if (d.change == Difference::Change::kChanged) {
      return Shown(d.subject) + "  " + FieldName(d.field) + " " + ShownText(d.oldText) + " -> " + ShownText(d.newText);
    }
    // A whole key that was added or removed is shown with its value count, e.g. "key X (1 value)"
    // or "key X (3 values)".
    return "key " + Shown(d.subject) + " (" + std::to_string(d.valueCount) +
           (d.valueCount == 1 ? " value)" : " values)");
  }
  if (d.item == "file" || d.item == "entry") {
    std::string line = QuotedText(d.subject);
    // Files name the field that changed, e.g. "modified"; INI entries always say "value".
    const std::string field = d.item == "file" ? FieldName(d.field) + " " : std::string("value ");
    if (d.change == Difference::Change::kChanged) {
      return line + ": " + field + ShownText(d.oldText) + " -> " + ShownText(d.newText);
    }
    return line + " (" + field + ShownText(d.change == Difference::Change::kAdded ? d.newText : d.oldText) + ")";
  }
  // A field of the section itself: folder, path, host name, system.
  return FieldName(d.item) + ": " + ShownText(d.oldText) + " -> " + ShownText(d.newText);
}

std::string Heading(const char* label, const ComparedReport& report) {
  return std::string(label) + Shown(report.source) + " (host " + QuotedText(report.header.hostName) + ", made " +
         Shown(report.header.time) + ")\n";
}

void WriteOptionalText(JsonWriter& json, const char* name, const std::optional<std::string>& text) {
  if (text) {
    json.TextMember(name, *text);
  } else {
    json.NullMember(name);
  }
}

void WriteValueOrNull(JsonWriter& json, const char* name, const std::optional<ReportValue>& value) {
  json.Key(name);
  if (!value) {
    json.Null();
    return;
  }
  json.BeginObject(true);
  // A value that could not be read has no name, type or data, so its index and a fixed message
  // stand in its place.
  if (value->unreadable) {
    json.NumberMember("index", value->index);
    json.Key("unreadable");
    json.Text("the value could not be read");
  } else {
    WriteJsonValueMembers(json, value->name, value->type, value->data);
  }
  json.EndObject();
}

void WriteReportHeader(JsonWriter& json, const char* name, const ComparedReport& report) {
  json.Key(name);
  json.BeginObject(true);
  json.TextMember("source", report.source);
  json.TextMember("host_name", report.header.hostName);
  json.TextMember("time", report.header.time);
  json.EndObject();
}

}  // namespace

void WriteComparisonText(const ComparedReport& reference, const ComparedReport& current,
                         const std::vector<Difference>& differences, ReportSink& out) {
  out.Write(Heading("Reference: ", reference));
  out.Write(Heading("Current:   ", current));
  // Points at the section of the last title written. A new title comes whenever the section
  // changes, so differences of one section are expected to arrive together.
  const std::string* section = nullptr;
  for (const Difference& difference : differences) {
    if (section == nullptr || *section != difference.section) {
      section = &difference.section;
      out.Write("\n");
      out.Write(SectionTitle(*section));
      out.Write("\n");
    }
    std::string line = "  ";
    line += ChangeWord(difference.change);
    // Pads the change word to one column: "  removed" is 9 characters and becomes 11, so every
    // description starts at the same place.
    line.resize(11, ' ');
    line += DescribeLine(difference);
    line += '\n';
    out.Write(line);
  }
  out.Write("\n");
  if (differences.empty()) {
    out.Write("No differences.\n");
  } else {
    // The count agrees in number: "1 difference." but "2 differences.".
    out.Write(std::to_string(differences.size()) + (differences.size() == 1 ? " difference.\n" : " differences.\n"));
  }
}

void WriteComparisonJson(const ComparedReport& reference, const ComparedReport& current, bool includeTimes,
                         const std::vector<Difference>& differences, ReportSink& out) {
  JsonWriter json(out);
  json.BeginObject();
  json.TextMember("format", "olmira-package-comparison");
  json.NumberMember("schema_version", 1);
  json.Key("include_times");
  json.Boolean(includeTimes);
  WriteReportHeader(json, "reference", reference);
  WriteReportHeader(json, "current", current);
  json.NumberMember("difference_count", differences.size());
  json.Key("differences");
  json.BeginArray();
  for (const Difference& d : differences) {
    json.BeginObject(true);
    json.TextMember("section", d.section);
    json.TextMember("change", ChangeWord(d.change));
    json.TextMember("item", d.item);
    json.TextMember("subject", d.subject);
    json.TextMember("field", d.field);
    // The object's shape depends on the item. Values carry old and new value objects or null.
    // Added or removed keys carry value_count. Everything else carries old and new texts or null.
    if (d.item == "value") {
      WriteValueOrNull(json, "old", d.oldValue);
      WriteValueOrNull(json, "new", d.newValue);
    } else if (d.item == "key" && d.change != Difference::Change::kChanged) {
      json.NumberMember("value_count", d.valueCount);
    } else {
      WriteOptionalText(json, "old", d.oldText);
      WriteOptionalText(json, "new", d.newText);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  // Called after the outer object is closed, once the whole document is written.
  json.Finish();
}

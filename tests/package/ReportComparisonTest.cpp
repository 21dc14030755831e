/*
 * Tests the comparison of two JSON package reports. Each check writes a reference and a current
 * report into a temporary folder, runs the comparison command on the two paths, and inspects its
 * exit status and output. Status 0 means no differences, 1 means some, and 2 means the comparison
 * could not be made. A table of edits to one base report fixes which changes count, how they are
 * classified and in what order they are listed. Further tests fix the text layout and the
 * rejection of invalid input with a message that names the offending file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "OlmiraPackage/ComparisonCommand.h"
#include "TestSupport.h"

namespace {

using Json = nlohmann::json;

// A small report: two files, one INI entry, two machine keys, one user key.
Json BaseReport() {
  // The second file's null product version, the number and text values on the first machine key,
  // and the user key's value given only as hex are the forms the cases edit and compare against.
  return Json::parse(R"({
    "format": "olmira-package-report", "schema_version": 1, "time": "2026-01-01T00:00:00Z",
    "machine": {"host_name": "ws-1", "os": "Debian GNU/Linux 12 (bookworm), kernel 6.1.0"},
    "installed_files": {"folder": "/opt/olmira/", "files": [
      {"name": "Viewer.exe", "product_version": "1.0.0.0", "modified": "2026-01-01T00:00:00Z"},
      {"name": "Core.dll", "product_version": null, "modified": "2026-01-01T00:00:00Z"}]},
    "base_ini": {"path": "/data/OlmiraBase.ini", "section": "Patients", "entries": [{"key": "MNAF", "value": "7"}]},
    "registry": {"tree": "Software\\Trabeq\\OLMIRA",
      "HKEY_LOCAL_MACHINE": [
        {"path": "Software\\Trabeq\\OLMIRA", "last_write": "2026-01-01T00:00:00Z", "values": [
          {"name": "Zoom", "type": "REG_DWORD", "data": 100},
          {"name": "Site", "type": "REG_SZ", "data": "Lyon"}]},
        {"path": "Software\\Trabeq\\OLMIRA\\Viewer", "last_write": "2026-01-01T00:00:00Z", "values": []}],
      "HKEY_CURRENT_USER": [
        {"path": "Software\\Trabeq\\OLMIRA", "last_write": "2026-01-01T00:00:00Z", "values": [
          {"name": "Signature", "type": "REG_BINARY", "data_hex": "4f4c"}]}]}})");
}

// Returns a reference so that cases edit the key in place. The index follows BaseReport's array
// order: 0 is the product key and 1 its Viewer subkey.
Json& MachineKey(Json& report, int index) { return report["registry"]["HKEY_LOCAL_MACHINE"][index]; }

struct CompareCase {
  const char* what;
  std::function<void(Json&)> change;  // turns the reference into the current report
  // Whether modification times, last-write times and the machine section take part in the
  // comparison.
  bool includeTimes;
  // Expected exit status; it stays 1 however many differences there are.
  int status;
  // "section change item subject field" of each difference, in order.
  std::vector<std::string> differences;
};

// A function-local static, so the table is built once on first use.
const std::vector<CompareCase>& Cases() {
  // The zero-difference rows show that INI keys, key paths and value names are matched ignoring
  // case. The rows with two differences show how a renamed or moved item is reported.
  static const std::vector<CompareCase> cases = {
      {"identical reports", [](Json&) {}, false, 0, {}},
      {"times and machine differ, not asked for",
       [](Json& r) {
         // Without includeTimes, a changed host name, file time and key last-write time give no
         // difference at all.
         r["time"] = "2026-06-01T00:00:00Z";
         r["machine"]["host_name"] = "ws-2";
         r["installed_files"]["files"][0]["modified"] = "2026-06-01T00:00:00Z";
         MachineKey(r, 0)["last_write"] = "2026-06-01T00:00:00Z";
       },
       false,
       0,
       {}},
      {"times and machine differ, asked for",
       [](Json& r) {
         r["time"] = "2026-06-01T00:00:00Z";  // the report's own moment never counts
         r["machine"]["host_name"] = "ws-2";
         r["installed_files"]["files"][0]["modified"] = "2026-06-01T00:00:00Z";
         // With includeTimes these three count, listed section by section: installed files, then
         // machine, then registry. The machine entry has an empty item and subject, hence the two
         // trailing spaces in its expected string.
         MachineKey(r, 0)["last_write"] = "2026-06-01T00:00:00Z";
       },
       true,
       1,
       {"installed_files changed file Viewer.exe modified", "machine changed host_name  ",
        "HKEY_LOCAL_MACHINE changed key Software\\Trabeq\\OLMIRA last_write"}},
      {"file added",
       [](Json& r) {
         // A new file is reported once, under its product_version field.
         r["installed_files"]["files"].push_back(
             {{"name", "Recorder.exe"}, {"product_version", "2.0"}, {"modified", "2026-01-01T00:00:00Z"}});
       },
       false,
       1,
       {"installed_files added file Recorder.exe product_version"}},
      {"file removed",
       [](Json& r) { r["installed_files"]["files"].erase(1); },
       false,
       1,
       {"installed_files removed file Core.dll product_version"}},
      {"file with another version",
       [](Json& r) { r["installed_files"]["files"][0]["product_version"] = "1.0.0.1"; },
       false,
       1,
       {"installed_files changed file Viewer.exe product_version"}},
      {"file that gained a version",
       [](Json& r) { r["installed_files"]["files"][1]["product_version"] = "3.0"; },
       false,
       1,
       {"installed_files changed file Core.dll product_version"}},
      {"application folder moved",
       [](Json& r) { r["installed_files"]["folder"] = "/srv/olmira/"; },
       false,
       1,
       {"installed_files changed folder  "}},
      {"INI entry changed",
       [](Json& r) { r["base_ini"]["entries"][0]["value"] = "8"; },
       false,
       1,
       {"base_ini changed entry MNAF "}},
      {"INI key in another case is the same key",
       [](Json& r) { r["base_ini"]["entries"][0]["key"] = "mnaf"; },
       false,
       0,
       {}},
      {"key added",
       [](Json& r) {
         // Added at the end of the machine array with a null last_write, which is accepted. A key
         // difference carries an empty field, hence the trailing space.
         r["registry"]["HKEY_LOCAL_MACHINE"].push_back({{"path", "Software\\Trabeq\\OLMIRA\\Viewer\\Colors"},
                                                        {"last_write", nullptr},
                                                        {"values", Json::array()}});
       },
       false,
       1,
       {"HKEY_LOCAL_MACHINE added key Software\\Trabeq\\OLMIRA\\Viewer\\Colors "}},
      {"key removed",
       [](Json& r) { r["registry"]["HKEY_LOCAL_MACHINE"].erase(1); },
       false,
       1,
       {"HKEY_LOCAL_MACHINE removed key Software\\Trabeq\\OLMIRA\\Viewer "}},
      {"key path in another case is the same key",
       [](Json& r) { MachineKey(r, 1)["path"] = "SOFTWARE\\Trabeq\\olmira\\VIEWER"; },
       false,
       0,
       {}},
      {"key moved from the machine to the user",
       [](Json& r) {
         // Matching is done per root, so a key that leaves the machine tree and appears in the
         // user tree is one removal and one addition. The machine section is listed first.
         r["registry"]["HKEY_CURRENT_USER"].push_back(MachineKey(r, 1));
         r["registry"]["HKEY_LOCAL_MACHINE"].erase(1);
       },
       false,
       1,
       {"HKEY_LOCAL_MACHINE removed key Software\\Trabeq\\OLMIRA\\Viewer ",
        "HKEY_CURRENT_USER added key Software\\Trabeq\\OLMIRA\\Viewer "}},
      {"value with another type",
       [](Json& r) {
         // Same name and same digits but another type: this still counts as a changed value.
         MachineKey(r, 0)["values"][0] = {{"name", "Zoom"}, {"type", "REG_SZ"}, {"data", "100"}};
       },
       false,
       1,
       {"HKEY_LOCAL_MACHINE changed value Software\\Trabeq\\OLMIRA Zoom"}},
      {"value with other data",
       [](Json& r) { MachineKey(r, 0)["values"][1]["data"] = "Lille"; },
       false,
       1,
       {"HKEY_LOCAL_MACHINE changed value Software\\Trabeq\\OLMIRA Site"}},
      {"value added and value removed",
       [](Json& r) { MachineKey(r, 0)["values"][1]["name"] = "City"; },
       false,
       1,
       {"HKEY_LOCAL_MACHINE added value Software\\Trabeq\\OLMIRA City",
        "HKEY_LOCAL_MACHINE removed value Software\\Trabeq\\OLMIRA Site"}},
      {"the same bytes written as hexadecimal",
       [](Json& r) {
         // The current value carries its bytes as hex beside the text, while the reference has
         // only the text; the row expects no difference.
         MachineKey(r, 0)["values"][1] = {
             {"name", "Site"}, {"type", "REG_SZ"}, {"data", "Lyon"}, {"data_hex", "4c796f6e00"}};
         // A lowercase name, a type given as a number and data given only as hex still match the
         // reference value, as the zero-difference result shows.
         MachineKey(r, 0)["values"][0] = {{"name", "zoom"}, {"type", 4}, {"data_hex", "64000000"}};
       },
       false,
       0,
       {}},
  };
  return cases;
}

// Both texts go to fixed file names in dir, overwriting the previous pair, so each call compares
// only its own inputs. The output goes to *out and any failure message to *problem.
int Compare(const testsupport::TempDir& dir, const std::string& reference, const std::string& current,
            bool includeTimes, bool json, std::string* out, std::string* problem) {
  ComparisonRequest request;
  request.referencePath = dir.WriteFile("reference.json", reference).string();
  request.currentPath = dir.WriteFile("current.json", current).string();
  request.includeTimes = includeTimes;
  request.json = json;
  StringSink sink(*out);
  return RunReportComparison(request, nullptr, sink, problem);
}

TEST(ReportComparison, TableOfDifferencesAndExitStatuses) {
  testsupport::TempDir dir;
  for (const CompareCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Each case edits a fresh copy of the base report, and the reference is another fresh copy, so
    // no edit leaks into later cases.
    Json current = BaseReport();
    c.change(current);
    std::string json;
    std::string problem;
    // JSON output is requested so that each difference can be read field by field.
    const int status = Compare(dir, BaseReport().dump(), current.dump(), c.includeTimes, true, &json, &problem);
    EXPECT_EQ(status, c.status) << problem;
    // The differences themselves, as the comparison's own JSON gives them.
    const Json result = Json::parse(json);
    // The five fields are joined with single spaces, so an empty field leaves a double or trailing
    // space, as in "machine changed host_name  ".
    std::vector<std::string> found;
    for (const Json& d : result["differences"]) {
      found.push_back(d["section"].get<std::string>() + " " + d["change"].get<std::string>() + " " +
                      d["item"].get<std::string>() + " " + d["subject"].get<std::string>() + " " +
                      d["field"].get<std::string>());
    }
    EXPECT_EQ(found, c.differences);
    // The count member must agree with the listed differences.
    EXPECT_EQ(result["difference_count"], c.differences.size());
  }
}

TEST(ReportComparison, TextNamesOldAndNewUnderEachSection) {
  testsupport::TempDir dir;
  Json current = BaseReport();
  current["installed_files"]["files"][0]["product_version"] = "1.0.0.1";
  // A number change shows as the type with old and new values in the text output.
  MachineKey(current, 0)["values"][0]["data"] = 150;
  // When a value carries data_hex, the text output appends those bytes after the shown text.
  MachineKey(current, 0)["values"][1] = {
      {"name", "Site"}, {"type", "REG_SZ"}, {"data", "Li\xef\xbf\xbd"}, {"data_hex", "4c69e900"}};
  current["base_ini"]["entries"].push_back({{"key", "DUPM"}, {"value", "2"}});
  // A new user key whose one binary value has 200 hex digits; the text output gives only the value
  // count, not the data.
  current["registry"]["HKEY_CURRENT_USER"].push_back(
      {{"path", "Software\\Trabeq\\OLMIRA\\New"},
       {"last_write", nullptr},
       {"values", Json::array({{{"name", "A"}, {"type", "REG_BINARY"}, {"data_hex", std::string(200, 'a')}}})}});
  std::string text;
  std::string problem;
  EXPECT_EQ(Compare(dir, BaseReport().dump(), current.dump(), false, false, &text, &problem), 1) << problem;
  const std::string path = (dir.path() / "reference.json").string();
  // Everything after the first line is compared whole; that first line holds the temporary
  // reference path and is checked below. A section appears only when it has differences, each
  // followed by a blank line, and the closing line counts all five: one file, one INI entry, two
  // machine values, one user key.
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "Current:   " + (dir.path() / "current.json").string() +
                " (host \"ws-1\", made 2026-01-01T00:00:00Z)\n"
                "\n"
                "Installed files\n"
                "  changed  \"Viewer.exe\": product version \"1.0.0.0\" -> \"1.0.0.1\"\n"
                "\n"
                "Base INI\n"
                "  added    \"DUPM\" (value \"2\")\n"
                "\n"
                "Registry HKEY_LOCAL_MACHINE\n"
                "  changed  Software\\Trabeq\\OLMIRA  value \"Zoom\": REG_DWORD 100 -> REG_DWORD 150\n"
                "  changed  Software\\Trabeq\\OLMIRA  value \"Site\": REG_SZ \"Lyon\" -> REG_SZ \"Li\xef\xbf\xbd\" "
                "bytes 4c69e900\n"
                "\n"
                "Registry HKEY_CURRENT_USER\n"
                "  added    key Software\\Trabeq\\OLMIRA\\New (1 value)\n"
                "\n"
                "5 differences.\n");
  // rfind starting at position 0 checks for a prefix.
  EXPECT_EQ(text.rfind("Reference: " + path + " (host \"ws-1\"", 0), 0u) << text;

  std::string same;
  EXPECT_EQ(Compare(dir, BaseReport().dump(), BaseReport().dump(), false, false, &same, &problem), 0);
  // Identical reports still print the header lines, then end with the 17 characters of a newline,
  // "No differences." and a newline.
  EXPECT_EQ(same.substr(same.size() - 17), "\nNo differences.\n");
}

TEST(ReportComparison, InvalidInputIsTroubleThatNamesTheFile) {
  testsupport::TempDir dir;
  const std::string good = BaseReport().dump();
  // Returns the base report with one edit applied, serialised.
  const auto with = [](const std::function<void(Json&)>& change) {
    Json report = BaseReport();
    change(report);
    return report.dump();
  };
  struct Invalid {
    const char* what;
    std::string content;
    const char* message;
  };
  // The rows cover each layer of checking: JSON parsing, document shape, format name, schema
  // version, required members, hexadecimal text, type names, number range and nesting depth.
  // Inside the registry the message names the root and a one-based key index, so MachineKey index
  // 0 is key 1. The row of 100000 brackets must end as an ordinary error at the 64-level limit.
  const Invalid cases[] = {
      {"empty file", "", "is not valid JSON: "},
      {"cut short", good.substr(0, good.size() / 2), "is not valid JSON: "},
      {"another document", "[1, 2, 3]", "is not a package report: "},
      {"another format", with([](Json& r) { r["format"] = "inventory"; }),
       "\"format\" is not \"olmira-package-report\""},
      {"a later schema", with([](Json& r) { r["schema_version"] = 2; }),
       "schema version 2 is not one this program reads"},
      {"section missing", with([](Json& r) { r.erase("base_ini"); }), "member \"base_ini\" is missing"},
      {"bad hexadecimal", with([](Json& r) {
         MachineKey(r, 0)["values"][0] = {{"name", "Z"}, {"type", "REG_BINARY"}, {"data_hex", "4g"}};
       }),
       "registry HKEY_LOCAL_MACHINE key 1: member \"data_hex\" is not hexadecimal text"},
      {"unknown type name", with([](Json& r) {
         MachineKey(r, 1)["values"].push_back({{"name", "Z"}, {"type", "REG_QWORD"}, {"data_hex", ""}});
       }),
       "registry HKEY_LOCAL_MACHINE key 2: unknown value type \"REG_QWORD\""},
      {"number out of range", with([](Json& r) { MachineKey(r, 0)["values"][0]["data"] = -1; }),
       "member \"data\" is not a number from 0 to 4294967295"},
      {"nested without end", std::string(100000, '['), "nested more than 64 levels deep"},
      {"file without a name", with([](Json& r) { r["installed_files"]["files"][0].erase("name"); }),
       "installed_files files: member \"name\" is missing"},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(c.what);
    // As the reference and as the current report: the message names the file.
    for (const bool asReference : {true, false}) {
      std::string out;
      std::string problem;
      const int status =
          Compare(dir, asReference ? c.content : good, asReference ? good : c.content, false, false, &out, &problem);
      // On status 2 nothing is written to the output.
      EXPECT_EQ(status, 2);
      const std::string file = (dir.path() / (asReference ? "reference.json" : "current.json")).string();
      // The problem must begin with the offending file's path in quotes.
      EXPECT_EQ(problem.rfind("'" + file + "' ", 0), 0u) << problem;
      EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
      EXPECT_EQ(out, "");
    }
  }
  std::string out;
  std::string problem;
  ComparisonRequest request;
  // Only a reference path is set, and it names a file that does not exist.
  request.referencePath = (dir.path() / "missing.json").string();
  StringSink sink(out);
  EXPECT_EQ(RunReportComparison(request, nullptr, sink, &problem), 2);
  // Reading fails with the system's own error text for the missing file, and the message names the
  // path.
  EXPECT_EQ(problem, "cannot read '" + request.referencePath + "': No such file or directory");
}

}  // namespace

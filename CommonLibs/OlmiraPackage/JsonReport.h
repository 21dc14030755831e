#pragma once
// The package report as one JSON document, for programs and for comparing
// installations (docs/package-report.schema.json describes it): the machine,
// the time in UTC, the installed files, the base INI entries and the two
// registry trees with every value whole. It streams into a sink as the text
// report does and keeps nothing that grows with the tree or the folder.
//
// The plain-text report (PackageReport.h) is unchanged by it. Where the two
// read the same source differently, the JSON form is the complete one:
// values are not cut at 256 bytes, base INI values not at 63 characters, INI
// key names are not cut at blanks, both libraries and programs carry their
// product version, and every time is UTC.

#include <cstdint>
#include <ctime>
#include <string_view>

#include "OlmiraPackage.h"
#include "ReportSink.h"

// The version of the document's layout, its member "schema_version".
constexpr std::uint32_t kJsonReportSchemaVersion = 1;

class JsonWriter;

// Writes the document for the moment `now` into `sink`.
void WriteJsonPackageReport(const OlmiraPackage& package, std::time_t now, ReportSink& sink);

// The members of one registry value as the report writes them, into the
// object `json` has open: "name"; "type" (its name, or its number for types
// without one); and the whole data: a REG_DWORD of 4 bytes as the number
// "data"; a text type (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) that ends with a
// zero byte as the text "data" without that zero, plus "data_hex" when the
// text is not UTF-8; anything else as "data_hex". "data_hex" is always the
// whole data, exactly.
void WriteJsonValueMembers(JsonWriter& json, std::string_view name, std::uint32_t type, std::string_view data);

// Whether a value type holds text.
bool IsTextType(std::uint32_t type);
// The number of little-endian bytes (at most 4).
std::uint32_t DwordOf(std::string_view data);

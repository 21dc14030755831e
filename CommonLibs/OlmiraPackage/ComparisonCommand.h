#pragma once
// olmira-package-check --compare: reads a reference JSON report and a
// current one (or makes this machine's report now), and writes what differs,
// for people (text, grouped by section) or for programs (JSON).
//
// Exit status as diff(1): 0 the same, 1 different, 2 trouble (a file that
// cannot be read or is not a package report; the message names it).
//
// Thread-safety: one comparison per thread.

#include <string>
#include <vector>

#include "OlmiraPackage.h"
#include "ReportComparison.h"
#include "ReportSink.h"

struct ComparisonRequest {
  std::string referencePath;
  std::string currentPath;  // empty: this machine, now
  bool includeTimes = false;
  bool json = false;
};

constexpr int kComparisonSame = 0;
constexpr int kComparisonDifferent = 1;
constexpr int kComparisonTrouble = 2;

// Runs the comparison and writes its result into `out`. `package` makes the
// current report when the request names none (the settings registry must
// exist then); it may be null otherwise. On trouble returns 2 with a message
// in *problem that names the file, and writes nothing.
int RunReportComparison(const ComparisonRequest& request, const OlmiraPackage* package, ReportSink& out,
                        std::string* problem);

// The two reports as the result names them.
struct ComparedReport {
  std::string source;  // a file name, or "this machine"
  ReportHeader header;
};

// The differences for people: one line per difference under a title per
// section, then a count ("No differences." when there are none).
void WriteComparisonText(const ComparedReport& reference, const ComparedReport& current,
                         const std::vector<Difference>& differences, ReportSink& out);
// The same as a JSON document (docs/package-comparison.schema.json).
void WriteComparisonJson(const ComparedReport& reference, const ComparedReport& current, bool includeTimes,
                         const std::vector<Difference>& differences, ReportSink& out);

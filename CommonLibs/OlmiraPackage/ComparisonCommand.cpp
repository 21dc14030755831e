/*
 * Runs one report comparison. The reference report is read from its file into the comparison's
 * reference reader. The current report is read from a file, or made now for this machine in a
 * temporary file and read back. Every read goes through ReadReport, so a failure gives one message
 * that names its source. Finish is called once both readers are fed, and before the differences
 * are written as text or JSON and turned into the 0/1/2 result.
 */
#include "ComparisonCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "JsonReport.h"

namespace {

// Lets unique_ptr close the stream on every return, the early failure returns included.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one report into `handler`; false with a message naming `source`.
bool ReadReport(std::FILE* stream, const std::string& source, ReportRecordHandler& handler, ReportHeader* header,
                std::string* problem) {
  std::string why;
  if (ReadPackageReport(stream, handler, header, &why)) {
    // A parse that succeeded still fails when the stream's error flag is set.
    if (std::ferror(stream) == 0) return true;
    why = "read error";
  }
  *problem = "'" + source + "' " + (why.rfind("not ", 0) == 0 ? "is " : "") + why;
  return false;
}

bool ReadReportFile(const std::string& path, ReportRecordHandler& handler, ReportHeader* header, std::string* problem) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *problem = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  return ReadReport(file.get(), path, handler, header, problem);
}

// This machine's report, made now into an unnamed temporary file and read
// back from there: the report never stands whole in memory.
bool ReadThisMachine(const OlmiraPackage& package, ReportRecordHandler& handler, ReportHeader* header,
                     std::string* problem) {
  // Without a usable temporary file there is no report, so this is trouble rather than a
  // difference.
  const File file(std::tmpfile());
  if (!file) {
    *problem = std::string("cannot make a temporary file for this machine's report: ") + std::strerror(errno);
    return false;
  }
  StreamSink sink(file.get());
  WriteJsonPackageReport(package, std::time(nullptr), sink);
  if (!sink.ok() || std::fflush(file.get()) != 0) {
    *problem = std::string("cannot write this machine's report: ") + std::strerror(sink.ok() ? errno : sink.error());
    return false;
  }
  // Reading must start at the beginning of what was just written; without the rewind it would
  // start at the end.
  std::rewind(file.get());
  return ReadReport(file.get(), "this machine's report", handler, header, problem);
}

}  // namespace

int RunReportComparison(const ComparisonRequest& request, const OlmiraPackage* package, ReportSink& out,
                        std::string* problem) {
  ReportComparison comparison(request.includeTimes);
  ComparedReport reference{request.referencePath, {}};
  if (!ReadReportFile(request.referencePath, comparison.ReferenceReader(), &reference.header, problem)) {
    return kComparisonTrouble;
  }
  ComparedReport current;
  if (request.currentPath.empty()) {
    current.source = "this machine";
    if (package == nullptr || !ReadThisMachine(*package, comparison.CurrentReader(), &current.header, problem)) {
      // With no package, ReadThisMachine was never called, so the message is set here.
      if (package == nullptr) *problem = "no installation to report on";
      return kComparisonTrouble;
    }
  } else {
    current.source = request.currentPath;
    if (!ReadReportFile(request.currentPath, comparison.CurrentReader(), &current.header, problem)) {
      return kComparisonTrouble;
    }
  }
  comparison.Finish(reference.header, current.header);
  if (request.json) {
    WriteComparisonJson(reference, current, request.includeTimes, comparison.differences(), out);
  } else {
    WriteComparisonText(reference, current, comparison.differences(), out);
  }
  // Matches the diff-like exit status: 0 when nothing differs, 1 otherwise.
  return comparison.differences().empty() ? kComparisonSame : kComparisonDifferent;
}

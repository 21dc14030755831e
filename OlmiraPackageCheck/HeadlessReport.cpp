#include "HeadlessReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/ComparisonCommand.h"
#include "OlmiraPackage/JsonReport.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/PackageReport.h"
#include "OlmiraPackage/ReportSink.h"
#include "Platform/ReplacementFile.h"

namespace {

constexpr const char* kRegistryAccessMessage = "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA";
constexpr const char* kVersionText = "OlmiraPackageCheck Version 1.0";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// What goes out: the report in one of its forms, or a comparison's result.
// False: nothing worth keeping was made (a file is then left as it was).
using Producer = std::function<bool(ReportSink&)>;

// Streams the output to standard output. False (with the reason) when a
// write or the final flush fails.
bool WriteReportToStandardOutput(const Producer& produce, std::string* problem) {
  StreamSink sink(stdout);
  produce(sink);
  const int error = !sink.ok() ? sink.error() : (std::fflush(stdout) != 0 ? errno : 0);
  if (error != 0) *problem = std::strerror(error);
  return error == 0;
}

// Streams the report into a temporary file beside `path`, renamed over it
// once complete: a failed run leaves the previous report as it was.
bool WriteReportFile(const Producer& produce, const std::string& path, std::string* problem) {
  platform::ReplacementFile file;
  if (!file.Open(path, problem)) return false;
  StreamSink sink(file.stream());
  if (!produce(sink)) {
    problem->clear();
    return false;  // the temporary file goes with `file`
  }
  if (!sink.ok()) {
    *problem = std::strerror(sink.error());
    return false;  // the temporary file goes with `file`
  }
  return file.Commit(problem);
}

// --compare: the differences on standard output or in --output, with the
// comparison's exit status; every trouble is 2.
int RunComparisonCommand(const std::vector<std::string>& compared, bool includeTimes, const std::string& format,
                         const std::string& outputPath, const OlmiraPackage* package) {
  ComparisonRequest request;
  request.referencePath = compared[0];
  if (compared.size() > 1) request.currentPath = compared[1];
  request.includeTimes = includeTimes;
  request.json = format == "json";
  int status = kComparisonTrouble;
  std::string problem;
  const Producer produce = [&](ReportSink& sink) {
    status = RunReportComparison(request, package, sink, &problem);
    return status != kComparisonTrouble;
  };
  std::string writeProblem;
  const bool written = outputPath.empty() ? WriteReportToStandardOutput(produce, &writeProblem)
                                          : WriteReportFile(produce, outputPath, &writeProblem);
  if (status == kComparisonTrouble) {
    std::fprintf(stderr, "olmira-package-check: %s\n", problem.c_str());
    return kComparisonTrouble;
  }
  if (!written) {
    std::fprintf(stderr, "olmira-package-check: cannot write the comparison to '%s': %s\n",
                 outputPath.empty() ? "standard output" : outputPath.c_str(), writeProblem.c_str());
    return kComparisonTrouble;
  }
  return status;
}

}  // namespace

bool IsHeadlessCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--report") == 0 || StartsWith(arg, "--compare") || StartsWith(arg, "--format") ||
        std::strcmp(arg, "--include-times") == 0 || StartsWith(arg, "--output") || std::strcmp(arg, "-o") == 0 ||
        std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0) {
      return true;
    }
  }
  return false;
}

int RunHeadlessCommand(int argc, char** argv) {
  CLI::App app{
      "OlmiraPackageCheck: the package report of the Olmira installation on this machine.\n"
      "Without options it opens the desktop window; with --report it writes the report\n"
      "to standard output (or to --output FILE) and needs no display.",
      "olmira-package-check"};
  bool report = false;
  std::string outputPath;
  app.add_flag("--report", report, "Write the package report and exit");
  app.add_option("-o,--output", outputPath, "Write the report to FILE instead of standard output")
      ->type_name("FILE");
  std::string format = "text";
  app.add_option("--format", format, "Form of the report or of the differences: text (default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  std::vector<std::string> compared;
  app.add_option("--compare", compared,
                 "Compare the JSON report REFERENCE with CURRENT (default: this machine now); "
                 "exit status 0 the same, 1 different, 2 trouble")
      ->expected(1, 2)
      ->type_name("REFERENCE [CURRENT]");
  bool includeTimes = false;
  app.add_flag("--include-times", includeTimes,
               "With --compare: also compare file dates, key times and the machine's name and system");
  app.set_version_flag("--version", kVersionText);
  app.allow_extras(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    // A comparison's trouble is always 2, as diff has it.
    const bool comparison =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return StartsWith(arg, "--compare"); });
    return status != 0 && comparison ? kComparisonTrouble : status;
  }

  const bool comparing = !compared.empty();
  // Two reports need no installation here (an Ansible controller has none).
  if (comparing && compared.size() == 2) {
    return RunComparisonCommand(compared, includeTimes, format, outputPath, nullptr);
  }

  LibApplication::SetName("OlmiraPackageCheck");
  LibApplication::SetRegistryKey("Trabeq");
  const std::unique_ptr<LibRegistry> registry(LibRegistry::CreateInstance("OLMIRA"));
  if (!registry) {
    std::fprintf(stderr, "%s\n", kRegistryAccessMessage);
    return 2;
  }

  // The report stands all the same; the warning tells why the suite's
  // programs of this user would fail to hand over a subject or count a patient.
  if (std::string problems; !registry->CheckSharedFiles(&problems)) {
    std::fprintf(stderr, "olmira-package-check: warning: this user cannot write the files the suite's users share:\n%s",
                 problems.c_str());
  }

  const OlmiraPackage package;
  if (comparing) return RunComparisonCommand(compared, includeTimes, format, outputPath, &package);
  const Producer produce = [&](ReportSink& sink) {
    if (format == "json") {
      WriteJsonPackageReport(package, std::time(nullptr), sink);
    } else {
      WritePackageReport(package, std::time(nullptr), sink);
    }
    return true;
  };
  std::string problem;
  if (outputPath.empty()) {
    if (!WriteReportToStandardOutput(produce, &problem)) {
      std::fprintf(stderr, "olmira-package-check: cannot write the report to standard output: %s\n", problem.c_str());
      return 1;
    }
    return 0;
  }
  if (!WriteReportFile(produce, outputPath, &problem)) {
    std::fprintf(stderr, "olmira-package-check: cannot write the report to '%s': %s\n", outputPath.c_str(),
                 problem.c_str());
    return 1;
  }
  return 0;
}

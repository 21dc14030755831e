#include "HeadlessReport.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/PackageReport.h"
#include "OlmiraPackage/ReportSink.h"
#include "Platform/ReplacementFile.h"

namespace {

constexpr const char* kRegistryAccessMessage = "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA";
constexpr const char* kVersionText = "OlmiraPackageCheck Version 1.0";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Streams the report to standard output. False (with the reason) when a
// write or the final flush fails.
bool WriteReportToStandardOutput(const OlmiraPackage& package, std::string* problem) {
  StreamSink sink(stdout);
  WritePackageReport(package, std::time(nullptr), sink);
  const int error = !sink.ok() ? sink.error() : (std::fflush(stdout) != 0 ? errno : 0);
  if (error != 0) *problem = std::strerror(error);
  return error == 0;
}

// Streams the report into a temporary file beside `path`, renamed over it
// once complete: a failed run leaves the previous report as it was.
bool WriteReportFile(const OlmiraPackage& package, const std::string& path, std::string* problem) {
  platform::ReplacementFile file;
  if (!file.Open(path, problem)) return false;
  StreamSink sink(file.stream());
  WritePackageReport(package, std::time(nullptr), sink);
  if (!sink.ok()) {
    *problem = std::strerror(sink.error());
    return false;  // the temporary file goes with `file`
  }
  return file.Commit(problem);
}

}  // namespace

bool IsHeadlessCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--report") == 0 || StartsWith(arg, "--output") || std::strcmp(arg, "-o") == 0 ||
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
  app.set_version_flag("--version", kVersionText);
  app.allow_extras(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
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
  std::string problem;
  if (outputPath.empty()) {
    if (!WriteReportToStandardOutput(package, &problem)) {
      std::fprintf(stderr, "olmira-package-check: cannot write the report to standard output: %s\n", problem.c_str());
      return 1;
    }
    return 0;
  }
  if (!WriteReportFile(package, outputPath, &problem)) {
    std::fprintf(stderr, "olmira-package-check: cannot write the report to '%s': %s\n", outputPath.c_str(),
                 problem.c_str());
    return 1;
  }
  return 0;
}

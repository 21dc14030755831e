#include "HeadlessReport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/PackageReport.h"

namespace {

constexpr const char* kRegistryAccessMessage = "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA";
constexpr const char* kVersionText = "OlmiraPackageCheck Version 1.0";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Writes the whole text to `file`; false on any short write or flush error.
bool WriteAll(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

bool WriteReportFile(const std::string& path, const std::string& report, std::string* problem) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *problem = std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(file, report);
  if (!written) *problem = std::strerror(errno);
  if (std::fclose(file) != 0 && written) {
    *problem = std::strerror(errno);
    return false;
  }
  return written;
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
  const std::string text = BuildPackageReport(package);

  if (outputPath.empty()) {
    if (!WriteAll(stdout, text)) {
      std::fprintf(stderr, "olmira-package-check: cannot write the report to standard output: %s\n",
                   std::strerror(errno));
      return 1;
    }
    return 0;
  }
  std::string problem;
  if (!WriteReportFile(outputPath, text, &problem)) {
    std::fprintf(stderr, "olmira-package-check: cannot write the report to '%s': %s\n", outputPath.c_str(),
                 problem.c_str());
    return 1;
  }
  return 0;
}

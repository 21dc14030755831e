/*
 * Writes the plain-text package report by placing headings and blank lines around the inspector's
 * section producers in a fixed order: title and local date, programs, libraries, base INI, then
 * the two registry roots. The text-returning forms collect the same output through a StringSink.
 */
#include "PackageReport.h"

#include "Platform/Registry.h"
#include "Platform/TimeFormat.h"

void WritePackageReport(const OlmiraPackage& package, std::time_t now, ReportSink& sink) {
  sink.Write("OLMIRA PACKAGE CHECKING\n");
  sink.Write("=======================\n");
  sink.Write(platform::FormatLongDateTime(platform::LocalTime(now)));
  sink.Write("\n");
  sink.Write("\n");
  sink.Write("FILES VERSIONS\n");
  sink.Write("------------------\n");
  package.WriteInstalledFiles("exe", 1, sink);
  sink.Write("\n");
  package.WriteInstalledFiles("dll", 0, sink);
  sink.Write("\n\n");
  sink.Write("OLMIRA BASE INI\n");
  sink.Write("------------------\n");
  package.WriteBaseIni(sink);
  sink.Write("\n\n");
  sink.Write("HKEY_LOCAL_MACHINE\n");
  sink.Write("------------------\n");
  package.WriteRegistry(platform::HKEY_LOCAL_MACHINE, sink);
  sink.Write("\n\n");
  sink.Write("HKEY_CURRENT_USER\n");
  sink.Write("-----------------\n");
  package.WriteRegistry(platform::HKEY_CURRENT_USER, sink);
  sink.Write("\n\n");
}

std::string BuildPackageReport(const OlmiraPackage& package, std::time_t now) {
  std::string report;
  StringSink sink(report);
  WritePackageReport(package, now, sink);
  return report;
}

std::string BuildPackageReport(const OlmiraPackage& package) { return BuildPackageReport(package, std::time(nullptr)); }

#pragma once
// The package inspector: the producers of the package report's section bodies.
// It keeps no state between calls, so one object serves any number of analyses.
// Each producer writes into a sink as it goes (ReportSink.h); the forms that
// return a text collect the same bytes.

#include <string>

#include "Platform/Object.h"
#include "Platform/Registry.h"

class ReportSink;

class OlmiraPackage : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(OlmiraPackage)

 public:
  // The application folder's entries whose names end in ".<extension>", each
  // with its product version when `withVersions` is non-zero and its date.
  void WriteInstalledFiles(const char* extension, int withVersions, ReportSink& sink) const;
  std::string ListInstalledFiles(const char* extension, int withVersions) const;
  // The base INI file's path and the entries of its "Patients" section.
  void WriteBaseIni(ReportSink& sink) const;
  std::string DumpBaseIni() const;
  // The key lines of the "Patients" section of the INI file at `iniPath`.
  void WritePatientsSection(const char* iniPath, ReportSink& sink) const;
  std::string DumpPatientsSection(const char* iniPath) const;
  // Every key and value below Software\Trabeq\OLMIRA under `root`, walked
  // depth first inside one read snapshot of the hive.
  void WriteRegistry(platform::HKEY root, ReportSink& sink) const;
  std::string DumpRegistry(platform::HKEY root) const;
};

#pragma once
// The package inspector: the producers of the package report's section bodies.
// It keeps no state between calls, so one object serves any number of analyses.

#include <string>

#include "Platform/Object.h"
#include "Platform/Registry.h"

class OlmiraPackage : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(OlmiraPackage)

 public:
  // The application folder's entries whose names end in ".<extension>", each
  // with its product version when `withVersions` is non-zero and its date.
  std::string ListInstalledFiles(const char* extension, int withVersions) const;
  // The base INI file's path and the entries of its "Patients" section.
  std::string DumpBaseIni() const;
  // The key lines of the "Patients" section of the INI file at `iniPath`.
  std::string DumpPatientsSection(const char* iniPath) const;
  // Every key and value below Software\Trabeq\OLMIRA under `root`.
  std::string DumpRegistry(platform::HKEY root) const;
};

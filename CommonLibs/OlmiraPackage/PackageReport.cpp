#include "PackageReport.h"

#include "Platform/Registry.h"
#include "Platform/TimeFormat.h"

std::string BuildPackageReport(const OlmiraPackage& package, std::time_t now) {
  std::string report;
  report += "OLMIRA PACKAGE CHECKING\n";
  report += "=======================\n";
  report += platform::FormatLongDateTime(platform::LocalTime(now));
  report += "\n";
  report += "\n";
  report += "FILES VERSIONS\n";
  report += "------------------\n";
  report += package.ListInstalledFiles("exe", 1);
  report += "\n";
  report += package.ListInstalledFiles("dll", 0);
  report += "\n\n";
  report += "OLMIRA BASE INI\n";
  report += "------------------\n";
  report += package.DumpBaseIni();
  report += "\n\n";
  report += "HKEY_LOCAL_MACHINE\n";
  report += "------------------\n";
  report += package.DumpRegistry(platform::HKEY_LOCAL_MACHINE);
  report += "\n\n";
  report += "HKEY_CURRENT_USER\n";
  report += "-----------------\n";
  report += package.DumpRegistry(platform::HKEY_CURRENT_USER);
  report += "\n\n";
  return report;
}

std::string BuildPackageReport(const OlmiraPackage& package) { return BuildPackageReport(package, std::time(nullptr)); }

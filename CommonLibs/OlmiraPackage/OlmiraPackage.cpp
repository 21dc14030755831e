#include "OlmiraPackage.h"

std::string OlmiraPackage::ListInstalledFiles(const char*, int) const { return {}; }
std::string OlmiraPackage::DumpBaseIni() const { return {}; }
std::string OlmiraPackage::DumpPatientsSection(const char*) const { return {}; }
std::string OlmiraPackage::DumpRegistry(platform::HKEY) const { return {}; }

// The package inspector's producers live in one file each:
// InstalledFiles.cpp, BaseIniDump.cpp and RegistryDump.cpp.
#include "OlmiraPackage.h"

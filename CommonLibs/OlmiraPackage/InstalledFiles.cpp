// The "FILES VERSIONS" part of the package report: the application folder's
// entries of one extension with their product versions and dates.
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibFileVersion.h"
#include "OlmiraLib/LibRegistry.h"
#include "InstalledFileSearch.h"
#include "OlmiraPackage.h"
#include "Platform/FileSystem.h"
#include "Platform/TimeFormat.h"
#include "ReportSink.h"

namespace {

constexpr int kVersionParts = 4;

// "\t<name>\t[<version>][\t<date>  <time>]\n" for one entry found at
// `fullPath`. The date comes from the search, which read the entry's status
// already. A path longer than a path object holds shows neither version nor
// date.
void WriteEntryLine(const std::string& fullPath, const platform::FindData& entry, bool withVersion, std::string* line,
                    ReportSink& sink) {
  const bool readable = fullPath.size() <= LibFilePath::kMaxPathLength;
  line->assign(1, '\t');
  *line += entry.fileName;
  *line += '\t';
  if (withVersion && readable) {
    LibFileVersion version(fullPath.c_str());
    *line += version.GetProductVersion(kVersionParts);
  }
  if (readable) {
    *line += platform::FormatTime("\t%d/%m/%Y  %X", platform::LocalTime(static_cast<std::time_t>(entry.modified)));
  }
  *line += '\n';
  sink.Write(*line);
}

}  // namespace

void OlmiraPackage::WriteInstalledFiles(const char* extension, int withVersions, ReportSink& sink) const {
  LibRegistry* registry = LibRegistry::GetInstance();
  LibFilePath path;
  registry->GetApplicationPath(path);

  sink.Write(path.GetFullPath());
  sink.Write("\n");

  std::string line;
  SearchInstalledFiles(path.GetFolderPath(), extension,
                       [&](const std::string& fullPath, const platform::FindData& entry) {
                         WriteEntryLine(fullPath, entry, withVersions != 0, &line, sink);
                       });
}

std::string OlmiraPackage::ListInstalledFiles(const char* extension, int withVersions) const {
  std::string text;
  StringSink sink(text);
  WriteInstalledFiles(extension, withVersions, sink);
  return text;
}

// The "FILES VERSIONS" part of the package report: the application folder's
// entries of one extension with their product versions and dates.
#include <cstdio>
#include <memory>
#include <new>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibFileVersion.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage.h"
#include "Platform/FileSystem.h"
#include "Platform/MessageBox.h"
#include "Platform/TimeFormat.h"
#include "ReportSink.h"

namespace {

constexpr int kVersionParts = 4;

void ShowError(const char* text) { platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONSTOP); }

// "\t<name>\t[<version>][\t<date>  <time>]\n" for one entry found in `folder`
// (which ends with a separator). The found name is joined to the folder as
// it is, never split by a path object: a name holding '\' or a colon is the
// name of this file, not a path to another. The date comes from the search,
// which read the entry's status already. A path longer than a path object
// holds shows neither version nor date.
void WriteEntryLine(const std::string& folder, const platform::FindData& entry, bool withVersion, std::string* line,
                    ReportSink& sink) {
  std::string fullPath = folder;
  fullPath += entry.fileName;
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

  // No folder: the stored one cannot be used (a trace line said why). The
  // search would otherwise run in the root folder and list other files.
  if (path.GetFolderPath()[0] == '\0') {
    ShowError("Cannot find files");
    return;
  }
  const std::unique_ptr<platform::FindData> found(new (std::nothrow) platform::FindData());
  if (!found) return;

  // The folder text ends with a separator already; the search takes the
  // doubled separator as one.
  const std::string folder = path.GetFolderPath();
  std::string pattern = folder;
  pattern += "\\*.";
  pattern += extension;

  platform::FindHandle search = platform::FindFirstFile(pattern.c_str(), found.get());
  if (search == nullptr) {
    ShowError("Cannot find files");
    return;
  }
  std::string line;
  do {
    WriteEntryLine(folder, *found, withVersions != 0, &line, sink);
  } while (platform::FindNextFile(search, found.get()));
  const std::uint32_t error = platform::GetLastError();
  platform::FindClose(search);
  if (error != platform::ERROR_NO_MORE_FILES) ShowError("Cannot search files");
}

std::string OlmiraPackage::ListInstalledFiles(const char* extension, int withVersions) const {
  std::string text;
  StringSink sink(text);
  WriteInstalledFiles(extension, withVersions, sink);
  return text;
}

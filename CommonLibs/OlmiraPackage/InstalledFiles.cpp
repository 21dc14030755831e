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

namespace {

constexpr int kVersionParts = 4;

void ShowError(const char* text) { platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONSTOP); }

// "\t<name>\t[<version>][\t<date>  <time>]\n" for one entry found in the folder.
void AppendEntryLine(LibFilePath& path, const char* entryName, bool withVersion, std::string* text) {
  path.SetFileName(entryName);
  const std::string fullPath = path.GetFullPath();
  *text += '\t';
  *text += entryName;
  *text += '\t';
  if (withVersion) {
    LibFileVersion version(fullPath.c_str());
    *text += version.GetProductVersion(kVersionParts);
  }
  std::int64_t modified = 0;
  if (platform::GetFileModificationTime(fullPath.c_str(), &modified)) {
    *text += platform::FormatTime("\t%d/%m/%Y  %X", platform::LocalTime(static_cast<std::time_t>(modified)));
  }
  *text += '\n';
}

}  // namespace

std::string OlmiraPackage::ListInstalledFiles(const char* extension, int withVersions) const {
  LibRegistry* registry = LibRegistry::GetInstance();
  LibFilePath path;
  registry->GetApplicationPath(path);

  std::string text = path.GetFullPath();
  text += '\n';

  const std::unique_ptr<platform::FindData> found(new (std::nothrow) platform::FindData());
  if (!found) return {};

  // The folder text ends with a separator already; the search takes the
  // doubled separator as one.
  std::string pattern = path.GetFolderPath();
  pattern += "\\*.";
  pattern += extension;

  platform::FindHandle search = platform::FindFirstFile(pattern.c_str(), found.get());
  if (search == nullptr) {
    ShowError("Cannot find files");
    return text;
  }
  do {
    AppendEntryLine(path, found->fileName, withVersions != 0, &text);
  } while (platform::FindNextFile(search, found.get()));
  const std::uint32_t error = platform::GetLastError();
  platform::FindClose(search);
  if (error != platform::ERROR_NO_MORE_FILES) ShowError("Cannot search files");
  return text;
}

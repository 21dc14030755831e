/*
 * Lists the entries of one folder that match "*.<extension>" and hands each one, with its full
 * path, to a visitor. Problems are reported as error message boxes, not as return values.
 */
#include "InstalledFileSearch.h"

#include <memory>
#include <new>

#include "Platform/MessageBox.h"

namespace {

void ShowError(const char* text) { platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONSTOP); }

}  // namespace

void SearchInstalledFiles(const std::string& folder, const char* extension,
                          const std::function<void(const std::string& fullPath, const platform::FindData& entry)>& visit) {
  if (folder.empty()) {
    ShowError("Cannot find files");
    return;
  }
  // A failed allocation ends the search silently, without a message.
  const std::unique_ptr<platform::FindData> found(new (std::nothrow) platform::FindData());
  if (!found) return;
  // The folder text ends with a separator already; the search takes the
  // doubled separator as one.
  const std::string pattern = folder + "\\*." + extension;
  platform::FindHandle search = platform::FindFirstFile(pattern.c_str(), found.get());
  if (search == nullptr) {
    ShowError("Cannot find files");
    return;
  }
  std::string fullPath;
  do {
    fullPath = folder;
    fullPath += found->fileName;
    visit(fullPath, *found);
  } while (platform::FindNextFile(search, found.get()));
  // This is read before FindClose, so it is the code FindNextFile left when the loop stopped.
  const std::uint32_t error = platform::GetLastError();
  platform::FindClose(search);
  // Only running out of entries counts as a complete listing.
  if (error != platform::ERROR_NO_MORE_FILES) ShowError("Cannot search files");
}

#pragma once
// Helpers of the files that replace others whole (reports, INI files).

#include <string>

namespace platform {

// The path to replace: the target of a symbolic link, so that the link stays
// (a dangling link is replaced by the file).
std::string ReplacementTarget(const std::string& path);

// Writes the folder's entries to disk, so that a rename in it lasts.
// An empty folder text means the current directory.
void SyncFolder(const std::string& folder);

}  // namespace platform

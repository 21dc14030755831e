#pragma once
// The folders and files that every user of the suite writes (the system
// folder with the editor hand-off file, the data folders with the base INI
// and its lock), as an administrator sets them up: what stands in the way of
// sharing them among the suite's users and only among them.
//
// The sound layout: a folder owned by root and the suite's group, mode 2775
// (group-writable, setgid so that new files take the folder's group, no
// sticky bit so that users may replace each other's files), its files
// 0660/0640 in that group, never readable or writable by other users.

#include <string>
#include <vector>

namespace platform {

struct SharedFinding {
  bool problem = false;  // false: a note (what was seen, or how it stands)
  std::string text;      // a sentence for administrators
};

// Looks at a shared folder, as the process's user sees it.
std::vector<SharedFinding> CheckSharedFolder(const std::string& folder);
// Looks at a shared file of such a folder (missing: a note). A lock file
// ("<file>.lock") that is a symbolic link or not a regular file is a problem.
std::vector<SharedFinding> CheckSharedFile(const std::string& file);

}  // namespace platform

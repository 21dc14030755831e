#include "Platform/SharedFiles.h"

namespace platform {

// Who may write the suite's shared folders is set with the folder's access
// control list on Windows, which this check does not read: it says so once,
// as a note, and never reports a problem it could not see.
namespace {

std::vector<SharedFinding> NotChecked(const std::string& what) {
  return {SharedFinding{false, what + ": access rights are not checked on Windows"}};
}

}  // namespace

std::vector<SharedFinding> CheckSharedFolder(const std::string& folder) { return NotChecked(folder); }

std::vector<SharedFinding> CheckSharedFile(const std::string& file) { return NotChecked(file); }

}  // namespace platform

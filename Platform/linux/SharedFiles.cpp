// Checks of the folders and files every user of the suite writes.
#include "Platform/SharedFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Falls back to the numeric id when the group has no entry or the lookup fails; for example, gid
// 1234 gives "1234".
std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

// Only the permission and special bits are kept, as four octal digits: a folder's mode 042775
// gives "2775".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

void Add(std::vector<SharedFinding>* findings, bool problem, std::string text) {
  findings->push_back(SharedFinding{problem, std::move(text)});
}

}  // namespace

// Each finding's flag marks a problem (true) or plain information (false). A folder that cannot be
// stat'ed, or that is not a folder, yields a single problem and no further checks.
std::vector<SharedFinding> CheckSharedFolder(const std::string& folder) {
  std::vector<SharedFinding> findings;
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    Add(&findings, true, "The folder " + Quoted(folder) + " cannot be reached: " + std::strerror(errno) + ".");
    return findings;
  }
  if (!S_ISDIR(status.st_mode)) {
    Add(&findings, true, Quoted(folder) + " is not a folder.");
    return findings;
  }
  const std::string group = GroupName(status.st_gid);
  Add(&findings, false,
      "The folder " + Quoted(folder) + " belongs to " + UserName(status.st_uid) + ":" + group + ", mode " +
          Mode(status.st_mode) + ".");
  const bool groupWrites = (status.st_mode & S_IWGRP) != 0;
  if ((status.st_mode & S_IWOTH) != 0) {
    Add(&findings, true,
        "Every user of the machine may write " + Quoted(folder) +
            ": anyone can plant or take the suite's files there. Give it to the suite's group: "
            "chgrp <group> and chmod 2775.");
  }
  if (groupWrites && (status.st_mode & S_ISGID) == 0) {
    Add(&findings, true,
        "Files made in " + Quoted(folder) +
            " take their maker's own group, so the suite's other users cannot read them: chmod g+s.");
  }
  if ((status.st_mode & S_ISVTX) != 0) {
    Add(&findings, true,
        "The sticky bit of " + Quoted(folder) +
            " keeps the suite's users from replacing each other's files (the editor hand-off and the counters "
            "fail for all but the file's owner): chmod -t.");
  }
  // AT_EACCESS checks with the effective ids, the same user that geteuid names in the message.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    Add(&findings, true,
        "This user (" + UserName(::geteuid()) + ") may not write " + Quoted(folder) +
            (groupWrites ? ": add the user to the group " + group + "." : ": it is not writable by its group."));
  } else if (!groupWrites && status.st_uid != ::geteuid()) {
    Add(&findings, false, "Only " + UserName(status.st_uid) + " writes " + Quoted(folder) + ".");
  }
  return findings;
}

std::vector<SharedFinding> CheckSharedFile(const std::string& file) {
  std::vector<SharedFinding> findings;
  // A name ending in ".lock" with at least one character before it counts as a lock file: "x.lock"
  // does, but ".lock" alone does not.
  const bool lockFile = file.size() > 5 && file.compare(file.size() - 5, 5, ".lock") == 0;
  struct stat link {};
  // Any lstat failure, not only a missing file, is reported as information that the file is not
  // made yet.
  if (::lstat(file.c_str(), &link) != 0) {
    Add(&findings, false, "The file " + Quoted(file) + " is not made yet.");
    return findings;
  }
  // A symbolic link that is not a lock file is only noted; the checks below then follow it.
  if (S_ISLNK(link.st_mode)) {
    if (lockFile) {
      Add(&findings, true,
          "The lock file " + Quoted(file) + " is a symbolic link: the counters refuse it. Remove it.");
      return findings;
    }
    Add(&findings, false, "The file " + Quoted(file) + " is a symbolic link of " + UserName(link.st_uid) + ".");
  }
  struct stat status {};
  // A dangling link fails stat here and is reported as not a regular file.
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Add(&findings, true, Quoted(file) + " is not a regular file.");
    return findings;
  }
  // A lock file ends the checks once it is a regular file, so its owner, mode and group are never
  // examined.
  if (lockFile) return findings;  // it holds nothing
  Add(&findings, false,
      "The file " + Quoted(file) + " belongs to " + UserName(status.st_uid) + ":" + GroupName(status.st_gid) +
          ", mode " + Mode(status.st_mode) + ".");
  if ((status.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    Add(&findings, true,
        "Every user of the machine may " + std::string((status.st_mode & S_IWOTH) != 0 ? "write" : "read") + " " +
            Quoted(file) + ", which holds patient data: chmod o-rwx.");
  }
  // The folder is the path up to its last '/'; a bare name skips the group comparison.
  const std::size_t slash = file.rfind('/');
  struct stat folder {};
  if (slash != std::string::npos && ::stat(file.substr(0, slash + 1).c_str(), &folder) == 0 &&
      (folder.st_mode & S_IWGRP) != 0 && status.st_gid != folder.st_gid) {
    Add(&findings, true,
        "The group of " + Quoted(file) + " is not the folder's group " + GroupName(folder.st_gid) +
            ": the suite's other users may not read it. chgrp " + GroupName(folder.st_gid) + ".");
  }
  return findings;
}

}  // namespace platform

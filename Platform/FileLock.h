#pragma once
// An advisory lock between processes (and between threads) that guards a
// read-modify-write of a shared file, e.g. a counter in an INI file.
//
// The lock is held on a lock file "<file>.lock" next to the guarded file, not
// on the file itself: INI writes replace the file by renaming a new one over
// it, which a lock on the old file would not survive. The lock file is made
// when missing and left in place (removing it would let two holders lock two
// different files), 0660 less the umask. A lock file that is a symbolic
// link or not a regular file is refused (the lock then fails), so that a
// link planted in a shared folder cannot make the process create or open a
// file elsewhere. A file named without any '/' lies in GetSystemFolder(), as
// with the INI functions.
//
// Advisory: it excludes only other holders of the same lock, not plain
// readers and writers. Not re-entrant: a second FileLock on the same file in
// the same process waits for the first, also on the same thread.
//
// Thread-safety: one object belongs to one thread.

// On Windows the lock is LockFileEx on the first byte of the lock file, and
// a file named without a folder lies in the Windows folder.

namespace platform {

class FileLock {
 public:
  // Blocks until the lock is held, or fails (the lock file cannot be made or
  // opened); see IsLocked.
  explicit FileLock(const char* filePath);
  // Releases the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether the lock is held.
  bool IsLocked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform

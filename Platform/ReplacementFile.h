#pragma once
// A file that replaces another only once it is written in full: the text
// goes into a temporary file in the target's folder, which Commit flushes to
// disk and renames over the target. Until then, and when anything fails, the
// target stays as it was (or missing), never half written; a reader sees the
// old file or the new one.
//
// A replaced file keeps its permission bits (and owner, where the process may
// set it); a symbolic link keeps pointing at the file it names, which is the
// one replaced. A new file gets 0666 less the umask, as any file the program
// creates.
//
// Thread-safety: an object belongs to one thread.

#include <cstdio>
#include <string>

namespace platform {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file for `path`. On failure returns false and puts
  // the reason (a sentence fragment such as "No such file or directory") in
  // *problem.
  bool Open(const std::string& path, std::string* problem);
  // The stream to write the new content into (buffered). REQUIRES: Open succeeded.
  std::FILE* stream() const { return m_stream; }
  // Flushes, writes to disk and renames the file over the target. False with
  // *problem when any step (or any earlier write) failed: the target is then
  // untouched and the temporary file removed.
  bool Commit(std::string* problem);

 private:
  void Discard();

  std::string m_target;
  std::string m_temporary;
  std::FILE* m_stream = nullptr;
};

}  // namespace platform

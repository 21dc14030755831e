#pragma once
// The .reg reader: turns the bytes of a .reg file into the operations an
// import carries out, in file order. Pure: no registry access, no files.
//
// Accepted forms:
//   - "REGEDIT4" files, 8-bit text;
//   - "Windows Registry Editor Version 5.00" files, UTF-16LE with its byte
//     order mark (converted to UTF-8), or UTF-8 with or without its mark.
// Lines end with LF or CR LF. Blank lines and lines starting with ';' are
// skipped; leading blanks are ignored.
//   [KEY]            create the key (full name, HKLM\ / HKCU\ or the long root names)
//   [-KEY]           delete the key and its subtree
//   "name"="text"    REG_SZ (stored with its terminating zero); \" and \\ are
//                    the only escapes, any other backslash stands for itself
//   @=...            the key's default value
//   "name"=dword:1f  REG_DWORD, one to eight hex digits
//   "name"=hex:01,02 REG_BINARY; hex(N):.. raw bytes of type N (N in hex).
//                    A line ending in '\' after a comma continues on the next.
//   "name"=-         delete the value
// Hex data is taken byte for byte in both forms (no UTF-16 conversion of
// hex(2) or hex(7) data): the store's text is 8-bit.
//
// Thread-safety: reentrant; one reader is used by one thread at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "olmira-reg/RegModel.h"

namespace regfile {

// Reads a file piece by piece, as it arrives, and hands each operation on as
// soon as its line is complete; memory holds one line, never the file.
//
//   RegFileReader reader([&](RegOperation&& operation) { ...; return true; });
//   while (...) if (!reader.Feed(chunk, &error)) break;
//   ok = reader.Finish(&error);
//
// Operations come in file order; a file refused later may already have handed
// some on, so a caller that must not half-apply a file reads it through once
// first (or applies inside a transaction it can roll back).
class RegFileReader {
 public:
  // Receives each operation; returns false to stop the reading (Feed and
  // Finish then return false with an empty error reason).
  using Sink = std::function<bool(RegOperation&&)>;

  explicit RegFileReader(Sink sink);
  ~RegFileReader();
  RegFileReader(const RegFileReader&) = delete;
  RegFileReader& operator=(const RegFileReader&) = delete;

  // The next bytes of the file. False when the file is refused (line and
  // reason in *error) or the sink stopped; the reader is then done.
  // REQUIRES: error != nullptr.
  bool Feed(std::string_view bytes, RegFileError* error);
  // The end of the file: the last line without its line end, and what a
  // file may not end in. REQUIRES: error != nullptr.
  bool Finish(RegFileError* error);

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// Parses a whole file. On success fills *operations (replacing its content)
// and returns true. On failure returns false with the line and reason in
// *error; *operations is then unspecified. Nothing is half-accepted: a caller
// applies the operations only when this returns true.
// REQUIRES: operations != nullptr, error != nullptr.
bool ParseRegFile(std::string_view bytes, std::vector<RegOperation>* operations, RegFileError* error);

}  // namespace regfile

#pragma once
// The .reg writer: turns key blocks into the text of a .reg file. Pure: no
// registry access, no files.
//
// The file is written in the "Windows Registry Editor Version 5.00" form, as
// UTF-8 without a byte order mark and with LF line ends (the suite's text is
// UTF-8; the reader also takes regedit's UTF-16LE files). Layout:
//   the header line, a blank line, then per key "[FULL NAME]", its values one
//   per line, and a blank line.
// Values:
//   REG_SZ that is well-formed text  "name"="text" (\" and \\ escaped)
//   REG_DWORD of four bytes          "name"=dword:0000001f
//   REG_BINARY                       "name"=hex:01,02
//   anything else                    "name"=hex(N):... (N in lower-case hex)
// A REG_SZ whose bytes a quoted text cannot carry exactly (no terminating
// zero, a zero or a line break inside, bytes that are not UTF-8) is written as
// hex(1) so that an import restores the very bytes. Hex lines are folded with
// a trailing '\' at about 80 columns, continuation lines indented by two
// blanks, as regedit folds them.
//
// Thread-safety: reentrant.

#include <string>
#include <vector>

#include "olmira-reg/RegModel.h"

namespace regfile {

// Writes the blocks in the order given. Returns false with a sentence in
// *error (may be null) when a key or value name holds a line break, which no
// .reg line can carry; *text is then unspecified.
// REQUIRES: text != nullptr.
bool WriteRegFile(const std::vector<RegKeyBlock>& blocks, std::string* text, std::string* error);

// Whether REG_SZ data can be written as a quoted text and read back to the
// same bytes.
bool IsWritableAsText(const std::vector<std::uint8_t>& data);

}  // namespace regfile

#pragma once
// Upper-casing of UTF-8 text by the system's Unicode case rules, whatever
// locale the process runs in.

#include <cstddef>

namespace platform {

// Upper-cases the zero-terminated UTF-8 text in `text` (a buffer of `size`
// bytes, REQUIRES: size > 0) in place. The upper case of a character may take
// more bytes than the character; a character whose upper case no longer fits
// the buffer ends the text there, so nothing overflows and no character is
// cut in half. Bytes that are not valid UTF-8 are kept as they are. Without
// Unicode case rules on the system, ASCII letters only are upper-cased.
void UpperCaseUtf8(char* text, std::size_t size);

}  // namespace platform

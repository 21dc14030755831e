#pragma once
// The names an INI file can hold without its structure breaking, shared by
// both systems' INI writers so that both refuse the same names.

#include <string_view>

namespace platform::ini {

// A carriage return or a line feed anywhere in `text`.
bool HasLineBreak(std::string_view text);
// A header "[name]" ends at the first ']'; a line that begins with '[' or ';'
// is a header or a comment, never a key. `name` is already trimmed.
bool SectionNameAllowed(std::string_view name);
// As for sections, and no '=' (it would end the key), not empty, and no
// leading byte-order mark (it would be lost as a file's first line).
bool KeyNameAllowed(std::string_view name);

}  // namespace platform::ini

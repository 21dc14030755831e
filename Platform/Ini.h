#pragma once
// INI ("private profile") files: the suite's base INI file and the editor
// hand-off file, which other programs and people also write.
//
// A file named without any folder ("tonvisca.ini") lies in GetSystemFolder().
//
// Reading: section and key names match without regard to ASCII case; blanks
// around names and values are ignored; one matching pair of quotes ("" or '')
// around a value is removed; lines beginning with ';' are comments; a line
// without '=' is no key; the first of two equal keys or sections wins; keys
// before the first section header belong to a nameless section; CRLF, LF and
// CR end lines; a UTF-8 byte-order mark is skipped.
//
// Writing keeps every other line of the file as it was and replaces the file
// atomically; a write that changes nothing leaves the file untouched.

#include <cstdint>

namespace platform {

// With a key: copies the key's value (or `defaultText` when the file, section
// or key is missing; an empty value is the empty text, not the default) into
// `buffer`, cut to capacity - 1, and returns its length.
// Without a key (key == nullptr): copies the section's key names, each
// followed by a zero, and one more zero; returns the count without that last
// zero; when the list does not fit (capacity < count + 2) copies the first
// capacity - 2 bytes and a zero and returns capacity - 2.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                      char* buffer, std::uint32_t capacity, const char* filePath);

// Sets `key` in `section` to `text`, creating the file (CRLF line ends) and
// the section when missing. A key or text that would break the file's
// structure (a line break; '=' in a key; a key or section that begins with
// '[' or ';') is refused. Returns false when refused or not written.
bool WritePrivateProfileString(const char* section, const char* key, const char* text,
                               const char* filePath);

}  // namespace platform

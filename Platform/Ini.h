#pragma once
// INI ("private profile") files: the suite's base INI file and the editor
// hand-off file, which other programs and people also write.
//
// A file named without any folder ("tonvisca.ini") lies in GetSystemFolder().
//
// Reading: section and key names match without regard to ASCII case; blanks
// around names and values are ignored (also around the names a caller
// passes); one matching pair of quotes ("" or '') around a value is removed;
// lines beginning with ';' (after blanks) are comments; a line without '=' is
// no key; a header "[name]" ends at its first ']'; the first of two equal
// keys or sections wins; keys before the first section header belong to a
// nameless section (section ""); CRLF, LF and CR end lines; a UTF-8
// byte-order mark is skipped. Reading never creates or changes a file.
//
// Size: a file larger than 16 MiB is not read (a trace line names it and the
// limit). Reads then give what they give for a missing file, and writes fail
// leaving it untouched: a sparse or runaway file cannot exhaust the memory of
// every program that reads it.
//
// Writing keeps every other line of the file as it was (comments, blank lines,
// other sections, their order and bytes) and replaces the file atomically (a
// temporary file in the same folder, flushed to disk, renamed over it; the
// file keeps its permission bits, a new file is made 0660 less the umask:
// these files hold patient data); a write that changes nothing leaves the
// file untouched, modification time included. In a folder that other users
// may write, a symbolic link is followed only when its owner is the folder's
// owner or the target's owner; another user's link is refused (trace line).
// Hidden temporary files of the same file that a killed writer left behind
// are removed when they are older than a minute.
//
// Cost: the last file read stays parsed; the next read checks the file's
// status and parses again only when it changed. Reading a section key by key
// reads and parses the file once.
//
// Thread-safety: all functions may be called from any thread. A write is one
// read of the file and one replacement: two writers of the same file (threads
// or processes) that must not lose each other's changes, or a
// read-modify-write of a value, take a FileLock (Platform/FileLock.h).

// On Windows (Platform/windows/Ini.cpp) reading and writing go through
// Win32's GetPrivateProfileStringW and WritePrivateProfileStringW (a file
// named without a folder then lies in the Windows folder). Kept as here:
// the refusals and quoting of the writer, key and section lists without
// repeats and without a default, a write that changes nothing or removes
// what is missing leaving the file alone, removal of every copy of a key or
// section. Deliberate differences: a file is read and written in the ANSI
// code page (UTF-16 with a byte-order mark also reads), so non-ASCII names
// and texts survive only where that code page holds them; a change rewrites
// the file in place (not atomically) in Win32's own layout (CRLF line ends,
// no blanks around '=', a new key after the section's last line, no blank
// line before a new section); the default text comes back without its
// trailing blanks.

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// With a key: copies the key's value (or `defaultText` when the file, section
// or key is missing; an empty value is the empty text, not the default; a
// null default is the empty text) into `buffer`, cut to capacity - 1 bytes,
// and returns its length. The default is copied as given, trailing blanks
// included (Windows strips them).
// Without a key (key == nullptr): copies the section's key names (as spelled
// at their first occurrence, in file order, each once), each followed by a
// zero, and one more zero; returns the count without that last zero. When the
// list does not fit (capacity < count + 2) it copies the first capacity - 2
// bytes, closes them with two zeros and returns capacity - 2 (with capacity 1:
// one zero, result 0). A missing file or section gives the empty list.
// A list that fits takes count + 2 bytes: one zero more than Windows writes
// (which needs count + 1), so a buffer of exactly count + 1 bytes gets the
// cut list here.
// Without a section (section == nullptr): the same for the names of the file's
// sections.
// Capacity 0 or a null buffer: returns 0 and writes nothing.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                      char* buffer, std::uint32_t capacity, const char* filePath);

// Sets `key` in `section` to `text`, creating the file (CRLF line ends) and
// the section when missing. An existing key's value is replaced in its line
// (the key keeps its spelling); a new key goes after the last key of its
// section, a new section at the end of the file, one blank line apart from
// what stands before it (Windows adds no blank line); new lines end like their
// neighbours. A text that begins or ends with a blank, or is wholly enclosed
// in one kind of quotes, is written in double quotes, so that it reads back
// unchanged.
// With text == nullptr the key is removed (every occurrence in its section);
// with key == nullptr every section of that name is removed, from its header
// to its last key and the blank lines after it.
// Refused, file untouched: a section or key that is missing (null section,
// empty key), holds a line break, or begins with '[' or ';'; a key holding
// '=' or beginning with a byte-order mark; a section holding ']'; a text
// holding a line break. Such names and
// values come from outside (registry value names, patient data).
// Returns true when the file says what was asked (also when nothing needed to
// change); false when refused or not written (the file then is as before).
bool WritePrivateProfileString(const char* section, const char* key, const char* text,
                               const char* filePath);

// Whether this process could write the file now: its folder may be written,
// it is a regular file (or missing), not another user's file in a sticky
// folder, not a refused link. Otherwise false with a sentence for users
// (naming the file) in `problem` (may be null; emptied on success).
bool CheckProfileWritable(const char* filePath, std::string* problem);

// One key and its text (not null), for WritePrivateProfileStrings.
struct ProfileEntry {
  const char* key;
  const char* text;
};

// Sets several keys of one section with one read and one atomic replacement
// of the file: the file ends exactly as WritePrivateProfileString called for
// each entry in turn would leave it, but a reader sees either none of the
// entries or all of them, and the cost grows with the file, not with the file
// times the entries. An entry that WritePrivateProfileString would refuse
// (and one with a null text) is left out, with a trace line; the others are
// still written. Returns false when the file could not be read or replaced
// (it is then as before) or the section is refused; true otherwise, also when
// nothing needed to change.
bool WritePrivateProfileStrings(const char* section, std::span<const ProfileEntry> entries,
                                const char* filePath);

}  // namespace platform

#pragma once
// Version resources of Windows executables and libraries (PE32 and PE32+),
// read on any system.
//
// The reader takes the file's RT_VERSION resource (first name; of its
// languages the one the Windows loader takes: neutral, then the user's
// language from the locale (LC_ALL, LC_MESSAGES, LANG; the same language of
// another country counts), then English (United States), then the first),
// that is its VS_VERSIONINFO with the StringFileInfo tables and the
// VarFileInfo "Translation" table. The fixed file information is not kept.
//
// The block filled by GetFileVersionInfo is self-contained; VerQueryValue
// answers from it alone. String values come back in the locale's 8-bit
// encoding (UTF-8 here), converted from the resource's UTF-16 (an unpaired
// surrogate becomes U+FFFD).
// Malformed, truncated or hostile files give "no version", never a read
// outside the file. Only the headers, the section table and the resource
// data are read, not the whole file.
//
// Thread-safety: the functions may be called from any thread; a block
// belongs to its caller.

// On Windows (Platform/windows/VersionInfo.cpp) the block is Win32's own
// (GetFileVersionInfoW, which chooses the resource's language as the loader
// does) with room after it for the UTF-8 texts that VerQueryValue hands out,
// as Win32's narrow VerQueryValueA keeps its converted texts in the block.

#include <cstdint>
#include <vector>

namespace platform {

// Size of the block GetFileVersionInfo needs, or 0 when the file has no
// readable version resource (or does not exist, or is not a regular file).
// `handle` (may be null) receives 0.
std::uint32_t GetFileVersionInfoSize(const char* path, std::uint32_t* handle);

// Fills `block` (of `size` bytes, as given by GetFileVersionInfoSize). False
// when the file has no readable version resource any more, or when its block
// would not fit in `size` bytes (the file changed in between); `block` is then
// left unspecified but nothing beyond `size` bytes is written. `handle` is
// ignored.
bool GetFileVersionInfo(const char* path, std::uint32_t handle, std::uint32_t size, void* block);

// What GetFileVersionInfoSize and GetFileVersionInfo give together, in one
// reading of the file: one opening, one status query of the opened file, no
// look at the path again. Empty when the file has no readable version
// resource (or does not exist, or is not a regular file). For callers that
// read many files, such as the installed-files listing.
std::vector<std::uint8_t> ReadFileVersionInfo(const char* path);

// Looks up "\VarFileInfo\Translation" (the raw table of 32-bit entries: language
// in the low half, code page in the high half; *length counts its bytes, and
// may be 0 for a table without entries) or
// "\StringFileInfo\<8 hex digits>\<name>" (a zero-terminated 8-bit text;
// *length counts its bytes with the zero). The pointer points into `block`.
// Table keys and value names are matched without regard to ASCII case; a
// doubled or trailing backslash acts as one. Where a table or a name occurs
// twice, the first one counts. False for anything else (also "\"); `value`
// and `length` are then left as they were.
bool VerQueryValue(const void* block, const char* subBlock, const void** value, std::uint32_t* length);

}  // namespace platform

#pragma once
// Version resources of Windows executables and libraries (PE32 and PE32+),
// read on any system.
//
// The block filled by GetFileVersionInfo is self-contained; VerQueryValue
// answers from it alone. String values come back in the locale's 8-bit
// encoding (UTF-8 here), converted from the resource's UTF-16.
// Malformed, truncated or hostile files give "no version", never a read
// outside the file.

#include <cstdint>

namespace platform {

// Size of the block GetFileVersionInfo needs, or 0 when the file has no
// readable version resource (or does not exist). `handle` receives 0.
std::uint32_t GetFileVersionInfoSize(const char* path, std::uint32_t* handle);

// Fills `block` (of `size` bytes, as given by GetFileVersionInfoSize).
bool GetFileVersionInfo(const char* path, std::uint32_t handle, std::uint32_t size, void* block);

// Looks up "\VarFileInfo\Translation" (the raw table of 32-bit entries: language
// in the low half, code page in the high half) or
// "\StringFileInfo\<8 hex digits>\<name>" (a zero-terminated 8-bit text;
// *length counts its characters with the zero). The pointer points into `block`.
bool VerQueryValue(const void* block, const char* subBlock, const void** value, std::uint32_t* length);

}  // namespace platform

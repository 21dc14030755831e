#pragma once
// What the shared sources of the platform layer (common/) ask of each
// system's implementation.

#include <cstddef>
#include <string_view>

#include "Platform/OsVersion.h"

namespace platform::system {

// Hands a trace line to the system's debugger channel (Windows:
// OutputDebugStringW; Linux has none).
void WriteToDebugger(std::string_view line);

// Shows a message box when no handler is installed: standard error as
// "<caption>: <text>" (Linux, and Windows programs that have one), else the
// system's box. Returns the button pressed.
int ShowMessageBox(const char* text, const char* caption, unsigned style);

// Fills `info` (zeroed by the caller) with the running system's version.
// False when the system would not tell.
bool ReadSystemVersion(OsVersionInfo* info);

// Copies `text` into `buffer` of `capacity` bytes with its zero, cut to fit
// at a UTF-8 character boundary (a character is never split).
void CopyCutUtf8(std::string_view text, char* buffer, std::size_t capacity);

}  // namespace platform::system

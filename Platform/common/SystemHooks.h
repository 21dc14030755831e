#pragma once
// What the shared sources of the platform layer (common/) ask of each
// system's implementation.

#include <string_view>

namespace platform::system {

// Hands a trace line to the system's debugger channel (Windows:
// OutputDebugStringW; Linux has none).
void WriteToDebugger(std::string_view line);

// Shows a message box when no handler is installed: standard error as
// "<caption>: <text>" (Linux, and Windows programs that have one), else the
// system's box. Returns the button pressed.
int ShowMessageBox(const char* text, const char* caption, unsigned style);

}  // namespace platform::system

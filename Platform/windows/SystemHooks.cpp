// The Windows side of the shared sources' hooks: the debugger channel and
// the message box.
#include "Platform/windows/Win32.h"

#include <cstdio>

#include "Platform/MessageBox.h"
#include "Platform/common/SystemHooks.h"

namespace platform::system {
namespace {

// A console or a redirection: the headless commands.
bool HasStandardError() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void WriteToDebugger(std::string_view line) { ::OutputDebugStringW(win32::Widen(line).c_str()); }

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  if (HasStandardError()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
  }
  return ::MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), style);
}

}  // namespace platform::system

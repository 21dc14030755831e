// Message boxes on Windows: the installed handler; else standard error when
// the program has one (a console or a redirection: the headless commands);
// else a real MessageBoxW.
#include "Platform/windows/Win32.h"

#include <cstdio>
#include <mutex>

#include "Platform/MessageBox.h"

namespace platform {
namespace {
std::mutex g_lock;
MessageBoxHandler g_handler;

bool HasStandardError() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}
}  // namespace

int MessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handler = g_handler;
  }
  if (handler) return handler(text, caption, style);
  if (HasStandardError()) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return IDOK;
  }
  return ::MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), style);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> guard(g_lock);
  MessageBoxHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

}  // namespace platform

// Message boxes: the installed handler, else the system's own way.
#include "Platform/MessageBox.h"

#include <mutex>

#include "Platform/common/SystemHooks.h"

namespace platform {
namespace {
std::mutex g_lock;
MessageBoxHandler g_handler;
}  // namespace

// The handler is copied under the lock and called outside it, so a handler may itself call
// MessageBox or SetMessageBoxHandler without waiting on g_lock.
int MessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handler = g_handler;
  }
  if (handler) return handler(text, caption, style);
  // Null texts reach the system box as empty strings; an installed handler receives them as given.
  return system::ShowMessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "", style);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> guard(g_lock);
  MessageBoxHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

}  // namespace platform

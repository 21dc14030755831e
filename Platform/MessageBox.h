#pragma once
// Message boxes. A program with windows installs a handler that shows a real
// box; without one, the text goes to standard error as "<caption>: <text>".

#include <functional>

namespace platform {

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr int IDOK = 1;

using MessageBoxHandler = std::function<int(const char* text, const char* caption, unsigned style)>;

// Shows the box and returns the button pressed.
int MessageBox(const char* text, const char* caption, unsigned style);
// Installs a handler (empty: standard error). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform

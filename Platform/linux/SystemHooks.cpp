// The Linux side of the shared sources' hooks.
#include "Platform/common/SystemHooks.h"

#include <cstdio>

#include "Platform/MessageBox.h"

namespace platform::system {

void WriteToDebugger(std::string_view) {}

int ShowMessageBox(const char* text, const char* caption, unsigned) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  return IDOK;
}

}  // namespace platform::system

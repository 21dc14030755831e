#include "HeadlessReport.h"

#include <cstdio>
#include <cstring>

bool IsHeadlessCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--report") == 0 || std::strncmp(arg, "--output", 8) == 0 ||
        std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0) {
      return true;
    }
  }
  return false;
}

int RunHeadlessCommand(int, char**) {
  std::fputs("olmira-package-check: the headless report is not available yet\n", stderr);
  return 1;
}

// olmira-package-check: the headless report command when the command line
// asks for it, else the desktop tool. This program links no Qt, so the report
// starts as fast as any small command; the window is a program of its own
// (olmira-package-check-window, installed beside this one), started in this
// process's place with the same arguments.

#include <cstdio>
#include <string>

#include "HeadlessReport.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {

constexpr const char* kWindowProgram = "olmira-package-check-window";

// The window program beside this program's own file.
std::string WindowProgramPath() {
  const std::string self = platform::GetModuleFileName();
  const std::size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + kWindowProgram;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsHeadlessCommandLine(argc, argv)) return RunHeadlessCommand(argc, argv);

  const std::string window = WindowProgramPath();
  std::string problem;
  platform::ReplaceProcessWith(window, argv, &problem);
  std::fprintf(stderr, "olmira-package-check: cannot start the window program '%s': %s\n", window.c_str(),
               problem.c_str());
  return 1;
}

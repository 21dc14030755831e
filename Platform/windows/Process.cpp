#include "Platform/windows/Win32.h"

#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Process.h"

namespace platform {

// Windows has no exec that keeps the process: the program is run, waited
// for, and its exit status becomes this process's own.
void ReplaceProcessWith(const std::string& path, char** argv, std::string* problem) {
  std::fflush(nullptr);
  std::vector<std::wstring> wide;
  for (char** argument = argv; *argument != nullptr; ++argument) wide.push_back(win32::Widen(*argument));
  std::vector<const wchar_t*> pointers;
  for (const std::wstring& argument : wide) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  const intptr_t status = ::_wspawnv(_P_WAIT, win32::Widen(path).c_str(), pointers.data());
  if (status == -1) {
    *problem = std::strerror(errno);
    return;
  }
  std::exit(static_cast<int>(status));
}

}  // namespace platform

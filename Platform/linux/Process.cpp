#include "Platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace platform {

void ReplaceProcessWith(const std::string& path, char** argv, std::string* problem) {
  // What the program wrote so far must not be lost with its buffers.
  std::fflush(nullptr);
  ::execv(path.c_str(), argv);
  *problem = std::strerror(errno);
}

}  // namespace platform

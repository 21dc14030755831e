#include "Platform/HostName.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

std::string GetHostName() {
  // HOST_NAME_MAX is 64 on Linux; one more for the zero, which gethostname
  // may leave out when it cuts the name.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name, strnlen(name, sizeof name));
}

}  // namespace platform

#pragma once
// The name this machine goes by on the network, for reports that gather
// several machines.
//
// Thread-safety: may be called from any thread.

#include <string>

namespace platform {

// The host name as the system gives it (on Linux, gethostname); empty when
// it cannot be read.
std::string GetHostName();

}  // namespace platform

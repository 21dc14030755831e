#include "Platform/Memory.h"

namespace platform {

// The C runtime's heap on Windows gives freed blocks back by itself; there is
// nothing to ask for.
void ReleaseFreeMemory() {}

}  // namespace platform

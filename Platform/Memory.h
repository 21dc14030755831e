#pragma once
// Gives the heap's free memory back to the operating system. A program that
// builds and drops texts of many megabytes (the report window) calls it once
// the big temporaries are gone; without it the freed space stays in the
// process, and its resident size climbs with each run.
//
// Thread-safety: may be called from any thread.

namespace platform {

void ReleaseFreeMemory();

}  // namespace platform

#pragma once
// Starting another program in place of the running one.

#include <string>

namespace platform {

// Replaces the running program with the program at `path`, giving it `argv`
// (argv[0] included, null-terminated) and the same environment, open files
// and process id. Returns only when that fails, with the reason in *problem.
void ReplaceProcessWith(const std::string& path, char** argv, std::string* problem);

}  // namespace platform

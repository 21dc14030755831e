#pragma once
// Key paths and names of the registry store: splitting a path into names,
// the length limits, and the case folding that makes names match without
// regard to case.
//
// Folding is ASCII only: 'a'..'z' fold to 'A'..'Z'; every other byte
// (including the bytes of multi-byte UTF-8 characters) stands for itself.
// Upper-case folding gives the order of the platform's registry, where
// '_' sorts after the letters.

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Registry.h"

namespace platform::registry {

// Splits `path` into its names. A trailing '\' is ignored and a doubled '\'
// acts as one; a leading '\', a path longer than kMaxKeyPath or a name longer
// than kMaxName fails with ERROR_INVALID_PARAMETER. A null or empty path gives
// no names. The views point into `path`.
LSTATUS SplitKeyPath(const char* path, std::vector<std::string_view>* names);

// Checks a value name (null stands for the default value, the empty name).
LSTATUS CheckValueName(const char* name);

// The folded form of a name, the form names are matched and ordered by.
std::string FoldName(std::string_view name);

}  // namespace platform::registry

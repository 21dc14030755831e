#pragma once
// Key paths and names of the registry store: splitting a path into names,
// the length limits, and the case folding that makes names match without
// regard to case.
//
// Folding is ASCII only: 'a'..'z' fold to 'A'..'Z'; every other byte
// (including the bytes of multi-byte UTF-8 characters) stands for itself.
// Upper-case folding gives the order of the platform's registry, where
// '_' sorts after the letters.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Registry.h"

namespace platform::registry {

// The names of a key path, without a heap allocation (a path of kMaxKeyPath
// characters holds at most half as many names, plus one).
class KeyPath {
 public:
  std::span<const std::string_view> names() const { return {m_names.data(), m_count}; }
  // All names but the last.
  std::span<const std::string_view> parentNames() const {
    return {m_names.data(), m_count == 0 ? 0 : m_count - 1};
  }
  bool empty() const { return m_count == 0; }
  std::string_view back() const { return m_names[m_count - 1]; }
  void clear() { m_count = 0; }
  void push_back(std::string_view name) { m_names[m_count++] = name; }

 private:
  std::array<std::string_view, kMaxKeyPath / 2 + 1> m_names;
  std::size_t m_count = 0;
};

// Splits `path` into its names. A trailing '\' is ignored and a doubled '\'
// acts as one; a leading '\', a path longer than kMaxKeyPath or a name longer
// than kMaxName fails with ERROR_INVALID_PARAMETER. A null or empty path gives
// no names. The views point into `path`.
LSTATUS SplitKeyPath(const char* path, KeyPath* names);

// Checks a value name (null stands for the default value, the empty name).
LSTATUS CheckValueName(const char* name);

// The folded form of a name, the form names are matched and ordered by.
std::string FoldName(std::string_view name);

}  // namespace platform::registry

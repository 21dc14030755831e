#pragma once
// Pieces the import and the export share over the registry store: a handle
// closed when it goes out of scope, and the wording of failures. Internal to
// olmira_regfile.

#include <string>
#include <string_view>

#include "Platform/Registry.h"
#include "olmira-reg/RegModel.h"

namespace regfile {

// Closes a handle when it goes out of scope.
class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() { Reset(); }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  platform::HKEY get() const { return m_key; }
  platform::HKEY* out() {
    Reset();
    return &m_key;
  }
  void Reset() {
    if (m_key != nullptr) platform::RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  platform::HKEY m_key = nullptr;
};

// The cause of a failure, with the hive's own explanation when the hive
// itself is the problem.
std::string Explain(RegRoot root, platform::LSTATUS status);

// "file:line: ", "file: " without a line, nothing without a file.
std::string Located(std::string_view sourceName, int line);

}  // namespace regfile

#pragma once
// The path of one registry key, held in a path object, that collects the
// paths of its whole subtree into a caller's array when it is built.

#include <string>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/Registry.h"

// Reports the path object's run-time class; adds the root and the array.
class RegistryKeyPath : public LibFilePath {
 public:
  // Stores root and path, then collects the key and every key below it into
  // `keys` (pre-order: a key, then each subkey followed by its own subtree,
  // siblings in the store's order). `keys` belongs to the caller.
  RegistryKeyPath(platform::HKEY root, const char* keyPath, std::vector<std::string>& keys);
  // An empty path with no root; collects nothing.
  explicit RegistryKeyPath(std::vector<std::string>& keys);
  RegistryKeyPath(const RegistryKeyPath& other);
  RegistryKeyPath& operator=(const RegistryKeyPath&) = delete;
  ~RegistryKeyPath() override;

  // Appends this key and its subtree to the array; returns the array's size,
  // or 0 when this key cannot be opened (it and its subtree are left out).
  // A key whose full path would not fit a path object (more than 259
  // characters) is left out with its subtree and a trace line: a path is
  // never cut into another key's name.
  int CollectKeys();

 private:
  platform::HKEY m_root = nullptr;
  std::vector<std::string>& m_keys;
};

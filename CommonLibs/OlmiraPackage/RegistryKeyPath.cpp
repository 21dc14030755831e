#include "RegistryKeyPath.h"

#include <cstring>

#include "Platform/Trace.h"

namespace {
constexpr std::size_t kMaxKeyPathLength = 259;  // what a path object holds
constexpr std::uint32_t kSubKeyNameCapacity = 260;
}  // namespace

RegistryKeyPath::RegistryKeyPath(platform::HKEY root, const char* keyPath, std::vector<std::string>& keys)
    : LibFilePath(keyPath), m_root(root), m_keys(keys) {
  // A path the path object could not hold whole is not collected: it would
  // name another key.
  if (std::strlen(keyPath) > kMaxKeyPathLength || std::strcmp(GetFullPath(), keyPath) != 0) {
    OLMIRA_TRACE("Key path too long '%s'\n", keyPath);
    return;
  }
  CollectKeys();
}

RegistryKeyPath::RegistryKeyPath(std::vector<std::string>& keys) : m_keys(keys) {}

RegistryKeyPath::RegistryKeyPath(const RegistryKeyPath& other) : LibFilePath(), m_root(other.m_root), m_keys(other.m_keys) {
  CopyFrom(other);
}

RegistryKeyPath::~RegistryKeyPath() = default;

int RegistryKeyPath::CollectKeys() {
  const std::string keyPath = GetFullPath();
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(m_root, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
    OLMIRA_TRACE("Cannot open key '%s'\n", keyPath.c_str());
    return 0;
  }
  m_keys.push_back(keyPath);

  char subKeyName[kSubKeyNameCapacity];
  for (std::uint32_t index = 0;; ++index) {
    if (platform::RegEnumKey(key, index, subKeyName, kSubKeyNameCapacity) != platform::ERROR_SUCCESS) break;
    const std::string childPath = keyPath + "\\" + subKeyName;
    // Building the child collects it and its whole subtree before the next sibling.
    RegistryKeyPath child(m_root, childPath.c_str(), m_keys);
  }
  platform::RegCloseKey(key);
  return static_cast<int>(m_keys.size());
}

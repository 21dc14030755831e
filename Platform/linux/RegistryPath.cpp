/*
 * Splits backslash-separated key paths into name views that point into the caller's text, enforces
 * the kMaxKeyPath and kMaxName limits on paths and names, and folds names to ASCII upper case so
 * they match without regard to case.
 */
#include "RegistryPath.h"

#include <cstring>

namespace platform::registry {

LSTATUS SplitKeyPath(const char* path, KeyPath* names) {
  names->clear();
  if (path == nullptr || *path == '\0') return ERROR_SUCCESS;
  const std::string_view text(path, std::strlen(path));
  if (text.size() > kMaxKeyPath || text.front() == '\\') return ERROR_INVALID_PARAMETER;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (end - start > kMaxName) return ERROR_INVALID_PARAMETER;
      names->push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

LSTATUS CheckValueName(const char* name) {
  if (name == nullptr) return ERROR_SUCCESS;
  return std::strlen(name) > kMaxName ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

}  // namespace platform::registry

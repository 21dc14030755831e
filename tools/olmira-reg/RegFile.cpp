// Key names: the roots' names and the splitting of a full key name.
#include "olmira-reg/RegModel.h"

#include <cctype>

#include "Platform/Registry.h"

namespace regfile {
namespace {

// Converts between key names as text and the root-and-path form the tool uses. Roots match
// case-insensitively by short or long name, paths are normalized by dropping empty components, and
// formatting writes the long root name. The limit checks bound the whole path and each of its
// components by the platform's maximum sizes.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Every root other than the local machine prints as the current user.
const char* RootName(RegRoot root) {
  return root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool ParseKeyName(std::string_view text, RegKeyName* name) {
  const std::size_t separator = text.find('\\');
  // Without a backslash the whole text is the root, e.g. "hkcu".
  const std::string_view rootText = text.substr(0, separator);
  RegRoot root;
  if (EqualsIgnoringCase(rootText, "HKLM") || EqualsIgnoringCase(rootText, "HKEY_LOCAL_MACHINE")) {
    root = RegRoot::kLocalMachine;
  } else if (EqualsIgnoringCase(rootText, "HKCU") || EqualsIgnoringCase(rootText, "HKEY_CURRENT_USER")) {
    root = RegRoot::kCurrentUser;
  } else {
    return false;
  }

  // Rebuild the path from its non-empty components: doubled and trailing
  // separators fall away, as the store reads them.
  std::string path;
  // Example: "HKCU\Software\\A\" gives the current user root with the path "Software\A".
  if (separator != std::string_view::npos) {
    std::string_view rest = text.substr(separator + 1);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\\');
      const std::string_view component = rest.substr(0, end);
      if (!component.empty()) {
        if (!path.empty()) path += '\\';
        path += component;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  name->root = root;
  name->path = std::move(path);
  return true;
}

std::string FormatKeyName(const RegKeyName& name) {
  std::string text = RootName(name.root);
  if (!name.path.empty()) {
    text += '\\';
    text += name.path;
  }
  return text;
}

bool IsNameWithinLimits(std::string_view name) { return name.size() <= platform::kMaxName; }

// An empty path passes; empty components, as in "A\\B", count as names of length zero.
bool IsKeyPathWithinLimits(std::string_view path) {
  if (path.size() > platform::kMaxKeyPath) return false;
  while (!path.empty()) {
    const std::size_t end = path.find('\\');
    if (!IsNameWithinLimits(path.substr(0, end))) return false;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace regfile

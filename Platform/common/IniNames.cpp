/*
 * Decides which section and key names an INI line can hold without changing what the line parses
 * as, so that a written name reads back as the same header or key.
 */
#include "Platform/common/IniNames.h"

namespace platform::ini {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool SectionNameAllowed(std::string_view name) {
  if (HasLineBreak(name) || name.find(']') != std::string_view::npos) return false;
  // An empty section name passes here, while an empty key name is refused.
  return name.empty() || (name.front() != '[' && name.front() != ';');
}

bool KeyNameAllowed(std::string_view name) {
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos) return false;
  return name.front() != '[' && name.front() != ';' && !name.starts_with("\xEF\xBB\xBF");
}

}  // namespace platform::ini

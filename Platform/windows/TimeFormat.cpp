// Time texts on Windows. The programs built for Windows never change the C
// runtime's locale, so its strftime formats in the default ("C") locale.
#include "Platform/TimeFormat.h"

#include <ctime>

namespace platform {

std::string FormatTime(const char* format, const std::tm& time) {
  char text[256];
  // The format is the caller's, as with strftime itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t length = std::strftime(text, sizeof text, format, &time);
#pragma GCC diagnostic pop
  return std::string(text, length);
}

std::string FormatLongDateTime(const std::tm& time) {
  // What "%#c" gives in the default locale, spelled out: the same text on every system.
  return FormatTime("%A, %B %d, %Y %H:%M:%S", time);
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  const __time64_t moment64 = moment;
  _localtime64_s(&local, &moment64);
  return local;
}

}  // namespace platform

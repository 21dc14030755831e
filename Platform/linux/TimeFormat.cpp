#include "Platform/TimeFormat.h"

#include <locale.h>

namespace platform {
namespace {

locale_t DefaultLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string FormatTime(const char* format, const std::tm& time) {
  char text[256];
  const std::size_t length = strftime_l(text, sizeof text, format, &time, DefaultLocale());
  return std::string(text, length);
}

std::string FormatLongDateTime(const std::tm& time) {
  // glibc's strftime has no '#' flag for %c: compose the long date and the time.
  return FormatTime("%A, %B %d, %Y %H:%M:%S", time);
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

}  // namespace platform

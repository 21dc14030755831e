#pragma once
// Time texts in the runtime's default ("C") locale, whatever locale the
// process has set (a windowing library sets it from the environment).

#include <ctime>
#include <string>

namespace platform {

// strftime with the default locale.
std::string FormatTime(const char* format, const std::tm& time);

// The long date and time: what "%#c" gives where the runtime has it, else the
// long date of the default locale, a blank and the time with seconds
// ("Thursday, December 17, 2026 00:25:51").
std::string FormatLongDateTime(const std::tm& time);

// Local calendar fields of a moment (the process's time zone).
std::tm LocalTime(std::time_t moment);

}  // namespace platform

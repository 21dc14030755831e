/*
 * Converts between registry file times, seconds since 1970, UTC calendar fields and ISO 8601 text,
 * using only std::chrono's civil calendar arithmetic. UnixSeconds feeds UtcCalendar, and
 * IsoUtcText formats the fields that UtcCalendar fills.
 */
#include "UtcTime.h"

#include <chrono>
#include <cstdio>

namespace {

// 100-nanosecond ticks per second, and seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

}  // namespace

std::tm UtcCalendar(std::time_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  // floor, not a cast, so a moment before 1970 falls on its own day: -1 second gives day -1
  // (1969-12-31), and moment - day gives 23:59:59.
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> time(moment - day);
  std::tm fields{};
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(time.hours().count());
  fields.tm_min = static_cast<int>(time.minutes().count());
  fields.tm_sec = static_cast<int>(time.seconds().count());
  fields.tm_wday = static_cast<int>(weekday(day).c_encoding());
  // Days since 1 January of the same year, counted from zero: 1 February gives 31.
  fields.tm_yday = static_cast<int>((day - sys_days(date.year() / January / 1)).count());
  return fields;
}

std::time_t UnixSeconds(platform::FileTime time) {
  // The ticks are divided before the offset is subtracted, so the fraction of a second is dropped.
  return static_cast<std::time_t>(static_cast<std::int64_t>(time.ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
}

std::string IsoUtcText(const std::tm& utc) {
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

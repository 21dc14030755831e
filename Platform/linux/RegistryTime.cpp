// File times: 100-nanosecond ticks since 1601-01-01 UTC, the unit of the
// registry store's last-write times.
#include <time.h>

#include <limits>

#include "Platform/Registry.h"

namespace platform {
namespace {

// File times count 100-nanosecond ticks, so one second is ten million ticks.
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

// Whole seconds are shifted from 1970 to 1601 before scaling, and tv_nsec / 100 adds the
// sub-second ticks: the Unix epoch gives 11644473600 × 10000000 ticks.
FileTime FileTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  FileTime time;
  time.ticks = (static_cast<std::uint64_t>(now.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond +
               static_cast<std::uint64_t>(now.tv_nsec) / 100;
  return time;
}

FileTime FileTimeFromUnix(std::time_t seconds) {
  FileTime time;
  const std::int64_t since1601 = static_cast<std::int64_t>(seconds) +
                                 static_cast<std::int64_t>(kSecondsFrom1601To1970);
  // Moments before 1601 clamp to tick 0; for example, a `seconds` of -11644473601 gives since1601
  // = -1 and so 0 ticks.
  time.ticks = since1601 <= 0 ? 0 : static_cast<std::uint64_t>(since1601) * kTicksPerSecond;
  return time;
}

bool FileTimeToLocalTm(FileTime time, std::tm* local) {
  if (local == nullptr) return false;
  // Sub-second ticks are dropped; a null `local`, a time beyond time_t or a failing localtime_r
  // gives false.
  const std::uint64_t seconds = time.ticks / kTicksPerSecond;
  const auto unixSeconds = static_cast<std::int64_t>(seconds) -
                           static_cast<std::int64_t>(kSecondsFrom1601To1970);
  if (unixSeconds > std::numeric_limits<std::time_t>::max()) return false;
  const auto moment = static_cast<std::time_t>(unixSeconds);
  return localtime_r(&moment, local) != nullptr;
}

}  // namespace platform

#pragma once
// Moments in UTC for the machine-readable forms of the report, computed with
// the standard calendar (no time-zone state of the process is read or set).

#include <ctime>
#include <string>

#include "Platform/Registry.h"

// Calendar fields in UTC of a moment given in seconds since 1970.
std::tm UtcCalendar(std::time_t seconds);

// Seconds since 1970 of a registry time (whole seconds, rounded down).
std::time_t UnixSeconds(platform::FileTime time);

// ISO 8601 in UTC with a "Z": "2026-12-17T06:05:09Z".
std::string IsoUtcText(const std::tm& utc);

#pragma once
// The running operating system's version information, in the record the suite
// has always read: platform id, major and minor version, build number and a
// service-pack text.
//
// On Linux the platform id is VER_PLATFORM_WIN32_NT (2). Major and minor
// version are the first two numbers of the running kernel's release (uname):
// "6.1.0-18-amd64" gives 6 and 1. The build number is the kernel's patch
// level, the third number of the release (0 in that example; 0 when the
// release has none). The service-pack text is the distribution's PRETTY_NAME
// from /etc/os-release (else /usr/lib/os-release), empty when neither file
// names one; one longer than 127 bytes is cut at a UTF-8 character boundary.
// The system name is "Linux" and the release the kernel's release text: they
// tell the record of a system that is not Windows, whose numbers must not be
// read as a Windows version. The extended form of the query is always
// available on Linux.
//
// Thread-safety: the functions may be called from any thread, except
// SetVersionSource, which tests call while nothing else runs.

// On Windows the record is RtlGetVersion's (the real version, whatever the
// program's manifest claims), the service-pack text its szCSDVersion in UTF-8.

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;  // the Windows 95 family
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;       // the NT family (and Linux)

struct OsVersionInfo {
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;
  // Zero-terminated; a longer text is cut to 127 characters.
  char csdVersion[128] = {};
  // Empty on Windows (and in records that stand for it); on other systems
  // their name ("Linux") and release text as uname gives them, cut to fit.
  char systemName[16] = {};
  char release[65] = {};
};

// Fills `info` (REQUIRES: not null) with the basic form of the version
// information, or with the extended form when `extended` is true. Returns
// false when that form is not available; `info` is then all zero.
bool GetVersionEx(OsVersionInfo* info, bool extended);

// The conversion the Linux implementation applies: `kernelRelease` as uname
// gives it, `osRelease` the text of an os-release file (may be empty).
// Numbers that are missing or do not fit 32 bits count as 0.
OsVersionInfo OsVersionFromLinux(std::string_view kernelRelease, std::string_view osRelease);

// Replaces the source of GetVersionEx (tests simulate other systems with it);
// an empty function restores the running system's. Returns the previous one.
using VersionSource = std::function<bool(OsVersionInfo* info, bool extended)>;
VersionSource SetVersionSource(VersionSource source);

}  // namespace platform

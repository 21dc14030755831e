// The running Windows's version, from ntdll's RtlGetVersion: GetVersionExW
// reports the version the program's manifest claims to know, not the real one.
#include "Platform/windows/Win32.h"

#include <cstring>
#include <mutex>

#include "Platform/OsVersion.h"

namespace platform {
namespace {

std::mutex g_sourceLock;
VersionSource g_source;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

bool SystemVersion(OsVersionInfo* info) {
  OSVERSIONINFOW native{};
  native.dwOSVersionInfoSize = sizeof native;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto rtlGetVersion = ntdll == nullptr ? nullptr
                                              : reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
                                                    ::GetProcAddress(ntdll, "RtlGetVersion")));
  if (rtlGetVersion == nullptr || rtlGetVersion(&native) != 0) return false;
  info->majorVersion = native.dwMajorVersion;
  info->minorVersion = native.dwMinorVersion;
  info->buildNumber = native.dwBuildNumber;
  info->platformId = native.dwPlatformId;
  const std::string servicePack = win32::Narrow(native.szCSDVersion);
  // Cut at a character boundary: a UTF-8 continuation byte never starts a character.
  std::size_t length = servicePack.size();
  if (length > sizeof info->csdVersion - 1) {
    length = sizeof info->csdVersion - 1;
    while (length > 0 && (static_cast<unsigned char>(servicePack[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(info->csdVersion, servicePack.data(), length);
  info->csdVersion[length] = '\0';
  return true;
}

}  // namespace

bool GetVersionEx(OsVersionInfo* info, bool extended) {
  VersionSource source;
  {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    source = g_source;
  }
  *info = OsVersionInfo{};
  const bool ok = source ? source(info, extended) : SystemVersion(info);
  if (!ok) *info = OsVersionInfo{};
  return ok;
}

VersionSource SetVersionSource(VersionSource source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  VersionSource previous = std::move(g_source);
  g_source = std::move(source);
  return previous;
}

}  // namespace platform

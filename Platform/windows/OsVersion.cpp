// The running Windows's version, from ntdll's RtlGetVersion: GetVersionExW
// reports the version the program's manifest claims to know, not the real one.
#include "Platform/windows/Win32.h"


#include "Platform/OsVersion.h"
#include "Platform/common/SystemHooks.h"

namespace platform {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

bool system::ReadSystemVersion(OsVersionInfo* info) {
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
  system::CopyCutUtf8(servicePack, info->csdVersion, sizeof info->csdVersion);
  return true;
}

}  // namespace platform

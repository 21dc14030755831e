/*
 * Returns this machine's DNS host name in UTF-8, or an empty string when Win32 cannot give it.
 */
#include "Platform/windows/Win32.h"

#include "Platform/HostName.h"

namespace platform {

std::string GetHostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 64] = {};
  DWORD length = static_cast<DWORD>(sizeof name / sizeof name[0]);
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return {};
  return win32::Narrow(std::wstring_view(name, length));
}

}  // namespace platform

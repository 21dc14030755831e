// Text conversions between the suite's UTF-8 and the wide Win32 calls.
#include "Platform/windows/Win32.h"

namespace platform::win32 {

std::wstring Widen(std::string_view text) {
  // An empty input returns early, because a zero length makes the conversion call fail.
  if (text.empty()) return std::wstring();
  // With no buffer, the call returns only the number of units needed; the second call fills a
  // string of exactly that size.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
  return narrow;
}

unsigned long long TicksOf(const FILETIME& time) {
  // FILETIME splits one 64-bit tick count into two 32-bit halves; the high half is shifted up and
  // the low half ORed in.
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

long long UnixSecondsOf(const FILETIME& time) {
  constexpr long long kTicksPerSecond = 10000000;
  constexpr long long kSecondsFrom1601To1970 = 11644473600;
  // Ticks are divided into whole seconds first, then the epoch is moved: 116444736000000000 ticks
  // gives 11644473600 seconds, which becomes 0.
  return static_cast<long long>(TicksOf(time) / kTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace platform::win32

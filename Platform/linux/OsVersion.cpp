// Version information on Linux: the running kernel (uname) and the
// distribution's os-release file.
#include "Platform/OsVersion.h"

#include <sys/utsname.h>

#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>

#include "Platform/common/SystemHooks.h"

namespace platform {
namespace {

// Reads the leading decimal number of `text` from `*pos` on and moves past it.
// No digits, or a number above 32 bits, gives 0.
std::uint32_t TakeNumber(std::string_view text, std::size_t* pos) {
  // The value is kept in 64 bits so a step past 32 bits is seen before it wraps. Once that happens
  // the flag stays set and the remaining digits are still consumed, so "4294967296" gives 0 with
  // *pos past all ten digits.
  std::uint64_t value = 0;
  bool overflow = false;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[*pos] - '0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0;
    }
    ++*pos;
  }
  return overflow ? 0 : static_cast<std::uint32_t>(value);
}

// The value of one os-release line after '=': shell-like quoting, with
// backslash escapes inside double quotes.
std::string Unquote(std::string_view raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) {
    raw.remove_suffix(1);
  }
  std::string out;
  // Holds 0 outside quotes, or else the quote character that opened the span. Only that same
  // character closes it, so quoted pieces join up: "Fedora 40"' x' gives Fedora 40 x.
  char quote = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
      out += raw[++i];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

template <std::size_t N>
void CopyCut(std::string_view text, char (&buffer)[N]) {
  // The capacity comes from the array type, so each call passes the true size of its buffer.
  system::CopyCutUtf8(text, buffer, N);
}

}  // namespace

bool system::ReadSystemVersion(OsVersionInfo* info) {
  struct utsname names {};
  if (uname(&names) != 0) return false;
  std::string osRelease = ReadWholeFile("/etc/os-release");
  // The second file is tried when the first is missing or empty; when both are, no PRETTY_NAME is
  // found.
  if (osRelease.empty()) osRelease = ReadWholeFile("/usr/lib/os-release");
  *info = OsVersionFromLinux(names.release, osRelease);
  return true;
}

OsVersionInfo OsVersionFromLinux(std::string_view kernelRelease, std::string_view osRelease) {
  OsVersionInfo info;
  info.platformId = VER_PLATFORM_WIN32_NT;
  std::size_t pos = 0;
  // For a release such as "6.8.0-45-generic" this gives major 6, minor 8 and build 0. Parsing
  // stops at the first character that is neither a digit nor the expected dot.
  info.majorVersion = TakeNumber(kernelRelease, &pos);
  if (pos < kernelRelease.size() && kernelRelease[pos] == '.') {
    ++pos;
    info.minorVersion = TakeNumber(kernelRelease, &pos);
    if (pos < kernelRelease.size() && kernelRelease[pos] == '.') {
      ++pos;
      info.buildNumber = TakeNumber(kernelRelease, &pos);
    }
  }

  std::size_t lineStart = 0;
  while (lineStart < osRelease.size()) {
    std::size_t lineEnd = osRelease.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = osRelease.size();
    std::string_view line = osRelease.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    // Every PRETTY_NAME line overwrites csdVersion, so the last one in the file wins. Leading
    // blanks were stripped above, so indented lines still match.
    if (line.substr(0, kKey.size()) != kKey) continue;
    CopyCut(Unquote(line.substr(kKey.size())), info.csdVersion);
  }
  CopyCut("Linux", info.systemName);
  CopyCut(kernelRelease, info.release);
  return info;
}

}  // namespace platform

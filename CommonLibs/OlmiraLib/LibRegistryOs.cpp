// LibRegistry: the operating-system family and its one-line description.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"

namespace {

// Returned when no version record could be read at all, and on the NT path when the product type
// cannot be read without an extended record.
constexpr const char kUnknown[] = "Microsoft Windows ??";
constexpr const char kProductOptionsKey[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char kHotfixKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

// The system keys as the registry store holds them below HKEY_LOCAL_MACHINE
// (on Linux only where an administrator provisioned them).
class StoreSystemKeys : public LibRegistry::SystemKeys {
 public:
  // True only when the key opens for querying; the handle is closed at once, so only the key's
  // existence is tested.
  bool KeyExists(const char* keyPath) override {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_QUERY_VALUE, &key) !=
        platform::ERROR_SUCCESS) {
      return false;
    }
    platform::RegCloseKey(key);
    return true;
  }

  // The data is not given a terminating zero here, so a caller passes a capacity one below its
  // zeroed buffer, as the product-type read does with 80 of 81 bytes.
  bool ReadValue(const char* keyPath, const char* valueName, char* buffer, std::uint32_t capacity) override {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_QUERY_VALUE, &key) !=
        platform::ERROR_SUCCESS) {
      return false;
    }
    std::uint32_t size = capacity;
    const bool read = platform::RegQueryValueEx(key, valueName, nullptr, reinterpret_cast<std::uint8_t*>(buffer),
                                                &size) == platform::ERROR_SUCCESS;
    platform::RegCloseKey(key);
    return read;
  }
};

// The attribute makes the compiler check the arguments against the format as it would for printf:
// the format is parameter 2 and the values start at 3.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void AppendFormat(std::string& text, const char* format, ...) {
  char piece[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(piece, sizeof piece, format, arguments);
  va_end(arguments);
  // Each call appends at most 255 characters, because longer output is cut to what vsnprintf fit
  // into the piece buffer; an empty or failed format appends nothing.
  if (length > 0) text.append(piece, static_cast<std::size_t>(length) < sizeof piece ? static_cast<std::size_t>(length) : sizeof piece - 1);
}

}  // namespace

// Yields one family bit from a version record. NT gives 0x200 from major version 5 on and 0x100
// below that; the other Windows platform picks by minor version, so minor 10 gives 0x002, below 10
// gives 0x001, and 90 or more gives 0x004.
std::uint32_t LibRegistry::OsFamilyOf(const platform::OsVersionInfo& info) {
  switch (info.platformId) {
    case platform::VER_PLATFORM_WIN32_NT:
      return info.majorVersion >= 5 ? 0x200 : 0x100;
    case platform::VER_PLATFORM_WIN32_WINDOWS:
      if (info.minorVersion < 10) return 0x001;
      if (info.minorVersion < 90) return 0x002;
      return 0x004;
    default:
      return 0;  // Win32s and unknown platforms: no family bit
  }
}

std::uint32_t LibRegistry::GetOsFamily() {
  platform::OsVersionInfo info;
  platform::GetVersionEx(&info, false);
  return OsFamilyOf(info);
}

// The composition depends only on the record and the key source passed in, so any SystemKeys
// implementation can supply the registry answers.
std::string LibRegistry::ComposeOsDescription(const OsVersionRecord& version, SystemKeys& keys) {
  if (!version.extendedAvailable && !version.basicAvailable) return kUnknown;
  const platform::OsVersionInfo& info = version.info;
  const std::uint32_t major = info.majorVersion;
  const std::uint32_t minor = info.minorVersion;
  // The record's text, bounded whatever its source put into it.
  char servicePack[sizeof info.csdVersion];
  // The text is cut to the array size minus one, so a record without a terminating zero still
  // gives a bounded string.
  std::snprintf(servicePack, sizeof servicePack, "%.*s", static_cast<int>(sizeof info.csdVersion - 1),
                info.csdVersion);
  const char second = servicePack[0] != '\0' ? servicePack[1] : '\0';
  // Only the low 16 bits of the build number are printed.
  const std::uint32_t build = info.buildNumber & 0xFFFF;

  // A filled systemName marks a non-Windows record. For example, service-pack text "X", system
  // "Linux" and release "5.1" give "X, Linux 5.1".
  if (info.systemName[0] != '\0') {
    // Not Windows: its numbers are no Windows version (a Linux 5.1 kernel is
    // no "Windows XP"). The distribution, then the system and its release.
    std::string text;
    if (servicePack[0] != '\0') AppendFormat(text, "%s, ", servicePack);
    AppendFormat(text, "%.*s %.*s", static_cast<int>(sizeof info.systemName - 1), info.systemName,
                 static_cast<int>(sizeof info.release - 1), info.release);
    return text;
  }

  std::string text;
  switch (info.platformId) {
    case platform::VER_PLATFORM_WIN32s:
      text += "Microsoft Win32s ";
      break;

    case platform::VER_PLATFORM_WIN32_WINDOWS:
      if (major == 4 && minor == 0) {
        text += "Microsoft Windows 95 ";
        if (second == 'B' || second == 'C') text += "OSR2 ";
      }
      if (major == 4 && minor == 10) {
        text += "Microsoft Windows 98 ";
        if (second == 'A') text += "SE ";
      }
      if (major == 4 && minor == 90) text += "Microsoft Windows Millennium Edition ";
      break;

    case platform::VER_PLATFORM_WIN32_NT:
      if (major == 5 && minor == 2) text += "Microsoft Windows Server 2003 ";
      if (major == 5 && minor == 1) text += "Microsoft Windows XP ";
      if (major == 5 && minor == 0) text += "Microsoft Windows 2000 ";
      if (major <= 4) text += "Microsoft Windows NT ";

      // Without an extended record, the product type comes from ProductOptions; a failed read
      // returns kUnknown even after a product name was appended.
      if (!version.extendedAvailable) {
        // 80 bytes of data and a zero of our own.
        char productType[81] = {};
        if (!keys.ReadValue(kProductOptionsKey, "ProductType", productType, 80)) return kUnknown;
        if (libregistry::EqualsIgnoringAsciiCase(productType, "WINNT")) text += "Workstation ";
        if (libregistry::EqualsIgnoringAsciiCase(productType, "LANMANNT")) text += "Server ";
        if (libregistry::EqualsIgnoringAsciiCase(productType, "SERVERNT")) text += "Advanced Server ";
        AppendFormat(text, " %u.%u ", major, minor);
      }

      // Only major version 4 with exactly "Service Pack 6" (in any ASCII case) and an existing
      // hotfix key reports 6a. Otherwise the text and build are printed, e.g. " Service Pack 1
      // (Build 2600) ".
      if (major == 4 && libregistry::EqualsIgnoringAsciiCase(servicePack, "Service Pack 6") &&
          keys.KeyExists(kHotfixKey)) {
        AppendFormat(text, " Service Pack 6a (Build %u) ", build);
      } else {
        AppendFormat(text, " %s (Build %u) ", servicePack, build);
      }
      break;

    default:
      break;
  }
  return text;
}

std::string LibRegistry::GetOsDescription() {
  OsVersionRecord version;
  // The extended query is tried first; basicAvailable is set only when that query fails.
  version.extendedAvailable = platform::GetVersionEx(&version.info, true);
  if (!version.extendedAvailable) version.basicAvailable = platform::GetVersionEx(&version.info, false);
  StoreSystemKeys keys;
  return ComposeOsDescription(version, keys);
}

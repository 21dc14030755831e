// The operating-system family and description.
#include <sys/utsname.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::OsVersionInfo;

// strncpy copies at most one byte less than csdVersion holds, so a long service-pack text is cut
// to fit.
OsVersionInfo Version(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                      const char* servicePack) {
  OsVersionInfo info;
  info.platformId = platformId;
  info.majorVersion = major;
  info.minorVersion = minor;
  info.buildNumber = build;
  std::strncpy(info.csdVersion, servicePack, sizeof info.csdVersion - 1);
  return info;
}

// System keys from a table.
class TableKeys : public LibRegistry::SystemKeys {
 public:
  std::set<std::string> keys;
  // Entries are keyed by the key path and the value name joined with '|', as ReadValue looks them
  // up.
  std::map<std::string, std::string> productType;  // as stored, zero included when wanted

  bool KeyExists(const char* keyPath) override { return keys.count(keyPath) != 0; }
  bool ReadValue(const char* keyPath, const char* valueName, char* buffer, std::uint32_t capacity) override {
    const auto found = productType.find(std::string(keyPath) + "|" + valueName);
    // A missing entry, or one longer than capacity, fails the read. Bytes are copied exactly as
    // stored, so the buffer holds a terminator only if the entry carries one.
    if (found == productType.end() || found->second.size() > capacity) return false;
    std::memcpy(buffer, found->second.data(), found->second.size());
    return true;
  }
};

// Path and value name joined with '|' to match the lookup key that ReadValue builds.
constexpr const char kOptions[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions|ProductType";
constexpr const char kHotfix[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

TEST(OsDescription, ComposesThePiecesOfEachSystem) {
  constexpr auto kNt = platform::VER_PLATFORM_WIN32_NT;
  constexpr auto k95 = platform::VER_PLATFORM_WIN32_WINDOWS;
  struct Case {
    const char* what;
    bool extended;
    bool basic;
    OsVersionInfo info;
    const char* productType;  // null: no product-options key
    bool hotfix;
    const char* expected;
  };
  const Case cases[] = {
      {"XP SP2", true, false, Version(kNt, 5, 1, 2600, "Service Pack 2"), nullptr, false,
       "Microsoft Windows XP  Service Pack 2 (Build 2600) "},
      {"2000 without service pack", true, false, Version(kNt, 5, 0, 2195, ""), nullptr, false,
       "Microsoft Windows 2000   (Build 2195) "},
      {"Server 2003", true, false, Version(kNt, 5, 2, 3790, "Service Pack 1"), nullptr, false,
       "Microsoft Windows Server 2003  Service Pack 1 (Build 3790) "},
      {"NT 4 server, basic query", false, true, Version(kNt, 4, 0, 1381, "Service Pack 5"), "LANMANNT", false,
       "Microsoft Windows NT Server  4.0  Service Pack 5 (Build 1381) "},
      {"NT 4 workstation, type in lower case", false, true, Version(kNt, 4, 0, 1381, "Service Pack 3"), "winnt",
       false, "Microsoft Windows NT Workstation  4.0  Service Pack 3 (Build 1381) "},
      {"NT 4 advanced server", false, true, Version(kNt, 4, 0, 1381, ""), "SERVERNT", false,
       "Microsoft Windows NT Advanced Server  4.0   (Build 1381) "},
      {"NT 4 unknown product type", false, true, Version(kNt, 4, 0, 1381, ""), "OTHER", false,
       "Microsoft Windows NT  4.0   (Build 1381) "},
      {"NT 4 without product options", false, true, Version(kNt, 4, 0, 1381, ""), nullptr, false,
       "Microsoft Windows ??"},
      {"NT 4 product type too long", false, true, Version(kNt, 4, 0, 1381, ""), "", false, "Microsoft Windows ??"},
      {"NT 4 SP6 with hotfix", true, false, Version(kNt, 4, 0, 1381, "service pack 6"), nullptr, true,
       "Microsoft Windows NT  Service Pack 6a (Build 1381) "},
      {"NT 4 SP6 without hotfix", true, false, Version(kNt, 4, 0, 1381, "Service Pack 6"), nullptr, false,
       "Microsoft Windows NT  Service Pack 6 (Build 1381) "},
      {"no name for 6.0, build cut to 16 bits", true, false, Version(kNt, 6, 0, 0x10000 + 6002, "Service Pack 2"),
       nullptr, false, " Service Pack 2 (Build 6002) "},
      {"98 SE", true, false, Version(k95, 4, 10, 2222, " A "), nullptr, false, "Microsoft Windows 98 SE "},
      {"98", true, false, Version(k95, 4, 10, 1998, ""), nullptr, false, "Microsoft Windows 98 "},
      {"95 OSR2", true, false, Version(k95, 4, 0, 1111, " B"), nullptr, false, "Microsoft Windows 95 OSR2 "},
      {"95 C", false, true, Version(k95, 4, 0, 1111, " C"), nullptr, false, "Microsoft Windows 95 OSR2 "},
      {"95 lower-case b", true, false, Version(k95, 4, 0, 950, " b"), nullptr, false, "Microsoft Windows 95 "},
      {"Millennium", true, false, Version(k95, 4, 90, 3000, ""), nullptr, false,
       "Microsoft Windows Millennium Edition "},
      {"unknown 95-family pair", true, false, Version(k95, 4, 3, 1, " B"), nullptr, false, ""},
      {"Win32s", true, false, Version(platform::VER_PLATFORM_WIN32s, 1, 30, 1, ""), nullptr, false,
       "Microsoft Win32s "},
      {"unknown platform", true, false, Version(7, 1, 0, 1, ""), nullptr, false, ""},
      {"no version information", false, false, Version(kNt, 5, 1, 2600, ""), nullptr, false,
       "Microsoft Windows ??"},
  };
  // Each case gets fresh TableKeys, so a hotfix key or product type from one case never reaches
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableKeys keys;
    if (c.productType != nullptr) {
      // The empty entry stands for a value longer than the 80 bytes read.
      keys.productType[kOptions] =
          c.productType[0] != '\0' ? std::string(c.productType) + '\0' : std::string(81, 'W');
    }
    // Only the SP6 cases react to this key: "service pack 6" becomes "Service Pack 6a" when it
    // exists.
    if (c.hotfix) keys.keys.insert(kHotfix);
    LibRegistry::OsVersionRecord record;
    record.extendedAvailable = c.extended;
    record.basicAvailable = c.basic;
    record.info = c.info;
    EXPECT_EQ(LibRegistry::ComposeOsDescription(record, keys), c.expected);
  }
}

TEST(OsDescription, FamilyCodes) {
  struct Case {
    std::uint32_t platformId, major, minor, family;
  };
  // Platform 1 maps minor 0 to 9 to 0x001, 10 to 89 to 0x002 and 90 to 0x004; platform 2 maps
  // major 4 to 0x100 and major 5 and up to 0x200; platform 0 gives 0.
  const Case cases[] = {
      {1, 4, 0, 0x001},  {1, 4, 9, 0x001},   {1, 4, 10, 0x002}, {1, 4, 89, 0x002}, {1, 4, 90, 0x004},
      {2, 4, 0, 0x100},  {2, 5, 0, 0x200},   {2, 6, 18, 0x200}, {0, 1, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.platformId) + " " + std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(LibRegistry::OsFamilyOf(Version(c.platformId, c.major, c.minor, 0, "")), c.family);
  }
}

TEST(OsDescription, LinuxVersionFromKernelAndDistribution) {
  struct Case {
    const char* release;
    std::string osRelease;
    std::uint32_t major, minor, build;
    std::string servicePack;
  };
  // The release splits into major.minor.build, with missing parts read as 0: "garbage" gives all
  // zeros, and a major too large to fit gives 0 while 2 and 3 still read. PRETTY_NAME loses its
  // quotes and escapes and a trailing CRLF. It is cut to 127 bytes at a character boundary: 125
  // 'n' plus "é" makes 127 and fits, but 126 'n' plus "é", or 125 plus the three-byte "€", makes
  // 128 and drops the character.
  const Case cases[] = {
      {"6.1.0-18-amd64", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", 6, 1, 0,
       "Debian GNU/Linux 12 (bookworm)"},
      {"5.15.133+", "PRETTY_NAME='Ubuntu 22.04 LTS'", 5, 15, 133, "Ubuntu 22.04 LTS"},
      {"6.8", "PRETTY_NAME=Plain\n", 6, 8, 0, "Plain"},
      {"6.8.12", "PRETTY_NAME=\"Say \\\"hi\\\"\"\r\n", 6, 8, 12, "Say \"hi\""},
      {"4.19.0", "", 4, 19, 0, ""},
      {"garbage", "NAME=x", 0, 0, 0, ""},
      {"99999999999.2.3", "", 0, 2, 3, ""},
      {"6.1.0", "PRETTY_NAME=" + std::string(300, 'n'), 6, 1, 0, std::string(127, 'n')},
      // Cut at a character boundary: "é" (2 bytes) at bytes 126 and 127 does not fit.
      {"6.1.0", "PRETTY_NAME=" + std::string(126, 'n') + "\xC3\xA9" + "x", 6, 1, 0, std::string(126, 'n')},
      {"6.1.0", "PRETTY_NAME=" + std::string(125, 'n') + "\xC3\xA9" + "x", 6, 1, 0,
       std::string(125, 'n') + "\xC3\xA9"},
      {"6.1.0", "PRETTY_NAME=" + std::string(125, 'n') + "\xE2\x82\xAC", 6, 1, 0, std::string(125, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    const OsVersionInfo info = platform::OsVersionFromLinux(c.release, c.osRelease);
    // Linux is always reported under the NT platform id, whatever the kernel numbers.
    EXPECT_EQ(info.platformId, platform::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.majorVersion, c.major);
    EXPECT_EQ(info.minorVersion, c.minor);
    EXPECT_EQ(info.buildNumber, c.build);
    EXPECT_EQ(info.csdVersion, c.servicePack);
    EXPECT_STREQ(info.systemName, "Linux");
    EXPECT_STREQ(info.release, c.release);
  }
}

// Linux kernels share their numbers with Windows versions (4.19 is "NT",
// 5.1 is "XP"): on Linux the description names the distribution and the
// kernel, never a Windows version. The family stays as the numbers give it.
TEST(OsDescription, LinuxIsDescribedAsLinux) {
  // Expected form: the PRETTY_NAME, a comma, then "Linux" and the release; with no PRETTY_NAME it
  // is "Linux" and the release alone. The family follows the kernel major: 4 gives 0x100, 5 and 6
  // give 0x200.
  struct Case {
    const char* release;
    const char* osRelease;
    const char* expected;
    std::uint32_t family;
  };
  const Case cases[] = {
      {"4.19.0-27-amd64", "PRETTY_NAME=\"Debian GNU/Linux 10 (buster)\"", "Debian GNU/Linux 10 (buster), Linux 4.19.0-27-amd64",
       0x100},
      {"5.1.0", "PRETTY_NAME=\"Fedora Linux 30\"", "Fedora Linux 30, Linux 5.1.0", 0x200},
      {"5.2.1", "", "Linux 5.2.1", 0x200},
      {"6.1.0-18-amd64", "PRETTY_NAME=Plain", "Plain, Linux 6.1.0-18-amd64", 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    LibRegistry::OsVersionRecord version;
    version.extendedAvailable = true;
    version.info = platform::OsVersionFromLinux(c.release, c.osRelease);
    TableKeys keys;
    const std::string description = LibRegistry::ComposeOsDescription(version, keys);
    EXPECT_EQ(description, c.expected);
    EXPECT_EQ(description.find("Windows"), std::string::npos);
    EXPECT_EQ(LibRegistry::OsFamilyOf(version.info), c.family);
  }
}

class RunningSystem : public SettingsTest {};

// The expectation is built from the running kernel and /etc/os-release through the same parser, so
// the test holds on any distribution.
TEST_F(RunningSystem, DescribesTheKernelAndDistributionWithoutSystemKeys) {
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  const OsVersionInfo info = platform::OsVersionFromLinux(names.release, testsupport::ReadFile("/etc/os-release"));
  // Kernel major 5 and above must give family 0x200; anything lower must give 0x100.
  EXPECT_EQ(LibRegistry::GetOsFamily(), info.majorVersion >= 5 ? 0x200u : 0x100u);
  const std::string kernel = std::string("Linux ") + names.release;
  // An empty PRETTY_NAME leaves only "Linux" and the release, with no leading comma.
  const std::string expected = info.csdVersion[0] != '\0' ? std::string(info.csdVersion) + ", " + kernel : kernel;
  EXPECT_EQ(LibRegistry::GetOsDescription(), expected);
}

}  // namespace
}  // namespace settingstest

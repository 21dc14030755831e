/*
 * Pins down the registry section's text byte for byte. Table rows import a .reg text under the
 * machine root and compare the dump with dates masked. Separate tests fix the exact date format,
 * the value buffer's limit, keys whose path is too long for a path object, and the separate
 * handling of the two roots. Each test builds its own fixture, so no hive content carries over
 * between cases.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "PackageFixture.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// Prefixed to each row's keys so the text can be imported as a .reg file.
const char* const kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// One row: a label used as the test name and failure message, the keys and values to import, and
// the expected dump body.
struct DumpCase {
  const char* what;
  const char* reg;       // imported below the machine root
  const char* expected;  // the body, dates masked
};

// The rows fix the ordering rules and the value formats. Keys come depth-first with siblings in
// name order, and values keep their creation order. Names are padded with underscores to 24
// characters. Numbers show eight hex digits, then the signed reading, so all bits set gives -1 and
// the bytes 01,02 read little-endian as 0x00000201 (513). Any other type shows only its first
// byte, or nothing when that byte is zero.
const DumpCase kDumpCases[] = {
    {"no product key: empty body", "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n", ""},
    {"one key without values: one line", "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n"},
    {"keys in pre-order, siblings in name order",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\b]\r\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\A\\child]\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n"
     "Software\\Trabeq\\OLMIRA\\A (DATE)\n"
     "Software\\Trabeq\\OLMIRA\\A\\child (DATE)\n"
     "Software\\Trabeq\\OLMIRA\\b (DATE)\n"},
    {"text value padded with underscores",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n\"Path\"=\"C:\\\\x\"\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n\tPath____________________[REG_SZ]\tC:\\x\n"},
    {"name of 24 characters and longer: no underscores, not cut",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n"
     "\"ABCDEFGHIJKLMNOPQRSTUVWX\"=\"24\"\r\n\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"=\"26\"\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n"
     "\tABCDEFGHIJKLMNOPQRSTUVWX[REG_SZ]\t24\n"
     "\tABCDEFGHIJKLMNOPQRSTUVWXYZ[REG_SZ]\t26\n"},
    {"default value: 24 underscores", "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n@=\"suite\"\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n\t________________________[REG_SZ]\tsuite\n"},
    {"numbers: all bits, one, fewer than four bytes",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n"
     "\"All\"=dword:ffffffff\r\n\"One\"=dword:00000001\r\n\"Short\"=hex(4):01,02\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n"
     "\tAll_____________________[REG_DWORD]\t0xffffffff(-1)\n"
     "\tOne_____________________[REG_DWORD]\t0x00000001(1)\n"
     "\tShort___________________[REG_DWORD]\t0x00000201(513)\n"},
    {"other types: first byte only, zero byte empty",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n"
     "\"Raw\"=hex:41,42,43\r\n\"Expand\"=hex(2):25,00\r\n\"Zero\"=hex:00,41\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n"
     "\tRaw_____________________[REG_\?\?]\tA\n"
     "\tExpand__________________[REG_\?\?]\t%\n"
     "\tZero____________________[REG_\?\?]\t\n"},
    {"values in creation order, not by name",
     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n\"z\"=\"1\"\r\n\"a\"=\"2\"\r\n",
     "Software\\Trabeq\\OLMIRA (DATE)\n\tz_______________________[REG_SZ]\t1\n"
     "\ta_______________________[REG_SZ]\t2\n"},
};

// Parameterised over kDumpCases so that each row runs and fails as its own test.
class RegistryDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(RegistryDump, BodyMatchesByteForByte) {
  PackageFixture fixture;
  fixture.Import(std::string(kHeader) + GetParam().reg);
  // Only the machine root is dumped; the row's label is printed with any failure.
  EXPECT_EQ(MaskDates(fixture.package.DumpRegistry(HKEY_LOCAL_MACHINE)), GetParam().expected) << GetParam().what;
}

// "one key without values: one line" -> "OneKeyWithoutValuesOneLine".
std::string CaseName(const ::testing::TestParamInfo<DumpCase>& info) {
  std::string name;
  bool upper = true;
  // gtest names allow only letters, digits and underscores, so each run of other characters is
  // dropped and the next letter or digit is uppercased.
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    // The casts to unsigned char keep isalnum and toupper defined for bytes above 127.
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// Names come from CaseName, so two labels that reduce to the same name would clash when gtest
// registers the suite.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryDump, ::testing::ValuesIn(kDumpCases), CaseName);

TEST(RegistryDumpDates, ShowLocalDayMonthYearAndTime) {
  PackageFixture fixture;
  fixture.Import(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n");
  // Giving every key one known local moment lets the date be checked unmasked: day, month and
  // year, then a 24-hour time.
  fixture.SetAllLastWriteTimes(fixture.hives().machinePath(), 2009, 3, 5, 9, 7, 3);
  EXPECT_EQ(fixture.package.DumpRegistry(HKEY_LOCAL_MACHINE), "Software\\Trabeq\\OLMIRA (05/03/2009 09:07:03)\n");
}

TEST(RegistryDumpLimits, TextOfMoreThan256BytesGivesTheFailureLineAndGoesOn) {
  PackageFixture fixture;
  const std::string exactly(255, 'x');  // 256 bytes with its zero: shown whole
  const std::string tooLong(256, 'y');  // 257 bytes with its zero
  fixture.Import(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n\"Fits\"=\"" + exactly +
                 "\"\r\n\"Long\"=\"" + tooLong + "\"\r\n\"After\"=dword:00000002\r\n");
  // The value that does not fit becomes a failure line carrying its index 1 in place of its name.
  // The walk then moves on to the next value, so the later number still appears.
  EXPECT_EQ(MaskDates(fixture.package.DumpRegistry(HKEY_LOCAL_MACHINE)),
            "Software\\Trabeq\\OLMIRA (DATE)\n"
            "\tFits____________________[REG_SZ]\t" + exactly + "\n"
            "\tCannot enum value n\xC2\xB0" "1 enum key 'Software\\Trabeq\\OLMIRA'\n"
            "\tAfter___________________[REG_DWORD]\t0x00000002(2)\n");
}

TEST(RegistryDumpLimits, KeysTooLongForAPathObjectAreLeftOutNotCut) {
  PackageFixture fixture;
  fixture.Import(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA\\Short]\r\n");
  // Build a chain whose full path passes 259 characters, relative to an open key.
  platform::HKEY parent = nullptr;
  ASSERT_EQ(platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", platform::KEY_ALL_ACCESS, &parent),
            platform::ERROR_SUCCESS);
  // Three levels of 100 characters below the 22-character product path give full paths of 123, 224
  // and 325 characters; only the last passes 259.
  const std::string level(100, 'k');
  platform::HKEY a = nullptr;
  platform::HKEY b = nullptr;
  platform::HKEY c = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(parent, level.c_str(), nullptr, platform::KEY_ALL_ACCESS, &a), 0);
  ASSERT_EQ(platform::RegCreateKeyEx(a, level.c_str(), nullptr, platform::KEY_ALL_ACCESS, &b), 0);
  ASSERT_EQ(platform::RegCreateKeyEx(b, level.c_str(), nullptr, platform::KEY_ALL_ACCESS, &c), 0);
  // All handles are closed before the dump, so the dump must open every key itself.
  for (platform::HKEY key : {c, b, a, parent}) platform::RegCloseKey(key);

  testsupport::TraceCapture trace;
  const std::string body = MaskDates(fixture.package.DumpRegistry(HKEY_LOCAL_MACHINE));
  const std::string prefix = "Software\\Trabeq\\OLMIRA\\";
  // The deepest key is missing rather than shown with a shortened path, and the walk goes on to
  // Short afterwards. The k-run comes before Short, so sibling order ignores case (k before s).
  EXPECT_EQ(body, "Software\\Trabeq\\OLMIRA (DATE)\n" + prefix + level + " (DATE)\n" + prefix + level + "\\" +
                      level + " (DATE)\n" + prefix + "Short (DATE)\n");
  // The trace is the only place where the left-out key is reported.
  EXPECT_TRUE(trace.Contains("Key path too long"));
}

TEST(RegistryDumpRoots, EachRootShowsItsOwnTreeAndAMissingTreeTraces) {
  PackageFixture fixture;
  fixture.Import(std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\UserOnly]\r\n");
  testsupport::TraceCapture trace;
  // The machine hive holds no product key, so its body is empty and the failure shows only in the
  // trace.
  EXPECT_EQ(fixture.package.DumpRegistry(HKEY_LOCAL_MACHINE), "");
  EXPECT_TRUE(trace.Contains("Cannot open key 'Software\\Trabeq\\OLMIRA'\n"));
  // The user root shows the tree imported there, so each root is opened and walked on its own.
  EXPECT_EQ(MaskDates(fixture.package.DumpRegistry(HKEY_CURRENT_USER)),
            "Software\\Trabeq\\OLMIRA (DATE)\nSoftware\\Trabeq\\OLMIRA\\UserOnly (DATE)\n");
}

}  // namespace

/*
 * Tests the text dump of an INI's Patients section: each case writes a file to a fresh folder and
 * compares the output byte for byte. A last test reaches the same dump through the base INI of the
 * default session's data folder, which the registry names.
 */
#include <gtest/gtest.h>

#include <string>

#include "PackageFixture.h"

namespace {

struct SectionCase {
  const char* what;
  std::string file;
  std::string expected;
};

std::vector<SectionCase> SectionCases() {
  std::string manyKeys;
  std::string manyLines;
  for (int i = 0; i < 40; ++i) {  // 40 names of 9 characters: a key list of 400 bytes
    const std::string name = "Counter" + std::to_string(10 + i);
    manyKeys += name + "=" + std::to_string(i) + "\r\n";
    manyLines += "\t" + name + "\t" + std::to_string(i) + "\n";
  }
  // The section is found whatever the case of its name, as the "[patients]" case shows.
  return {
      {"keys in file order", "[Patients]\r\nA=3\r\nB=12\r\n", "\tA\t3\n\tB\t12\n"},
      {"other sections are not shown", "[General]\r\nX=1\r\n[patients]\r\nB=2\r\n[Other]\r\nY=3\r\n", "\tB\t2\n"},
      {"an empty value shows nothing after the tab", "[Patients]\r\nEmpty=\r\n", "\tEmpty\t\n"},
      {"a name with blanks is read piece by piece", "[Patients]\r\nTwo Words=5\r\nTwo=7\r\n",
       "\tTwo\t7\n\tWords\t0\n\tTwo\t7\n"},
      {"values are cut to 63 characters", "[Patients]\r\nLong=" + std::string(70, 'v') + "\r\n",
       "\tLong\t" + std::string(63, 'v') + "\n"},
      {"a key list longer than the first buffer is listed whole", "[Patients]\r\n" + manyKeys, manyLines},
      {"no section", "[General]\r\nA=1\r\n", ""},
  };
}

TEST(PatientsSection, LinesMatchByteForByte) {
  for (const SectionCase& c : SectionCases()) {
    // A new folder for each case keeps one case's file from reaching the next.
    testsupport::TempDir dir;
    const auto ini = dir.WriteFile("OlmiraBase.ini", c.file);
    const OlmiraPackage package;
    EXPECT_EQ(package.DumpPatientsSection(ini.c_str()), c.expected) << c.what;
  }
}

TEST(PatientsSection, MissingFileGivesNoLines) {
  const OlmiraPackage package;
  EXPECT_EQ(package.DumpPatientsSection("/nonexistent/OlmiraBase.ini"), "");
}

TEST(BaseIniDump, PathLineThenPatientsOfTheDefaultSessionsDataFolder) {
  PackageFixture fixture;
  fixture.Import(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\r\n\"DefaultPath\"=\"" +
      fixture.dataFolder() + "\"\r\n");
  testsupport::TempDir unused;
  const std::string ini = fixture.dataFolder() + "/OlmiraBase.ini";
  {
    std::FILE* file = std::fopen(ini.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[Patients]\r\nMNAF=7\r\n", file);
    std::fclose(file);
  }
  // Registry() builds the registry object before the dump reads the session's folder from it.
  fixture.Registry();
  // The output is the INI path on its own line, followed by the section's entries.
  EXPECT_EQ(fixture.package.DumpBaseIni(), ini + "\n\tMNAF\t7\n");
}

}  // namespace

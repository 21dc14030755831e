// LibFileVersion over real programs and libraries: translations, product
// versions, parts, long values and files without a version.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OlmiraLib/LibFileVersion.h"
#include "TestSupport.h"
#include "VersionFixtures.h"

namespace {

using versiontest::FixturePath;

TEST(LibFileVersion, ReadsTheFirstTranslationOfEachFile) {
  struct Case {
    const char* file;
    bool valid;
    std::uint32_t translation;
    const char* productVersion;
  };
  const Case cases[] = {
      {"app64.exe", true, 0x040904b0, "1. 0. 0. 1"},  // commas made points, blanks kept
      {"app32.exe", true, 0x040904b0, "5.1.0.12"},    // PE32
      {"lib64.dll", true, 0x040904b0, "3.2.1.0"},
      {"lib32.dll", true, 0x040904b0, "3.2.1.0"},
      {"german.exe", true, 0x040704e4, "2. 5. 0. 0"},  // German first, English table first in the file
      {"multi.exe", true, 0x040904b0, "4.0.0.3 en"},   // tables in another order than the translations
      {"upper.exe", true, 0x040904b0, "6.0"},          // table key in upper case
      {"novarinfo.exe", false, 0, ""},
      {"emptytrans.exe", false, 0, ""},  // a translation table without entries
      {"noversion.exe", false, 0, ""},
      {"noresource.exe", false, 0, ""},
      {"notpe.exe", false, 0, ""},
      {"truncated.exe", false, 0, ""},
      {"missing.exe", false, 0, ""},
  };
  for (const Case& c : cases) {
    LibFileVersion reader(FixturePath(c.file).c_str());
    EXPECT_EQ(reader.IsValid(), c.valid) << c.file;
    EXPECT_EQ(reader.GetTranslation(), c.translation) << c.file;
    EXPECT_EQ(reader.GetProductVersion(4), c.productVersion) << c.file;
  }
}

TEST(LibFileVersion, CutsTheProductVersionToParts) {
  struct Case {
    const char* file;
    int parts;
    const char* expected;
  };
  const Case cases[] = {
      {"app32.exe", 4, "5.1.0.12"}, {"app32.exe", 9, "5.1.0.12"}, {"app32.exe", 3, "5.1.0"},
      {"app32.exe", 2, "5.1"},      {"app32.exe", 1, "5"},        {"app32.exe", 0, ""},
      {"app32.exe", -3, ""},        {"app64.exe", 2, "1. 0"},     {"app64.exe", 3, "1. 0. 0"},
      // Fewer points than parts: the whole text.
      {"upper.exe", 3, "6.0"},      {"upper.exe", 2, "6.0"},      {"upper.exe", 1, "6"},
      {"noversion.exe", 2, ""},     {"noversion.exe", 4, ""},
  };
  for (const Case& c : cases) {
    LibFileVersion reader(FixturePath(c.file).c_str());
    EXPECT_EQ(reader.GetProductVersion(c.parts), c.expected) << c.file << " " << c.parts;
  }
}

TEST(LibFileVersion, AnswersNamedValuesInItsOneBuffer) {
  LibFileVersion reader(FixturePath("app64.exe").c_str());
  ASSERT_TRUE(reader.IsValid());
  const char* company = reader.GetStringValue("CompanyName");
  EXPECT_STREQ(company, "Trabeq");
  EXPECT_STREQ(reader.GetStringValue("companyname"), "Trabeq");
  EXPECT_STREQ(reader.GetStringValue("Comments"), "Gr\u00fc\u00dfe \u2013 \U0001F600 ok");
  EXPECT_STREQ(reader.GetStringValue("Empty"), "");
  EXPECT_STREQ(reader.GetStringValue("Missing"), "");
  // The query path "\StringFileInfo\040904b0\" and the name must stay within 255 characters.
  const std::string fits(255 - 25, 'n');
  const std::string tooLong(256 - 25, 'n');
  EXPECT_STREQ(reader.GetStringValue(fits.c_str()), "");
  EXPECT_STREQ(reader.GetStringValue(tooLong.c_str()), "");
  // Every answer lands in the same buffer.
  EXPECT_EQ(reader.GetStringValue("ProductName"), company);
  EXPECT_STREQ(company, "Olmira");
}

TEST(LibFileVersion, KeepsAtMost511BytesOfAValue) {
  LibFileVersion reader(FixturePath("longvalue.exe").c_str());
  ASSERT_TRUE(reader.IsValid());
  // 600 characters in the resource.
  const std::string version = reader.GetProductVersion(4);
  EXPECT_EQ(version.size(), 511U);
  EXPECT_EQ(version.substr(0, 9), "1.2.3.4 x");
  // 510 letters, then a two-byte character that would end at byte 512: left out whole.
  EXPECT_EQ(std::string(reader.GetStringValue("Comments")), std::string(510, 'a'));
}

TEST(LibFileVersion, RefusesPathsLongerThanItsBuffer) {
  testsupport::TempDir dir;
  // A program at a path of exactly 259 characters, and a longer path that begins
  // with it: cut to 259 characters, the longer one would name the program.
  const std::filesystem::path folder = dir.path() / std::string(200, 'd');
  std::filesystem::create_directories(folder);
  const std::size_t nameLength = 259 - folder.string().size() - 1;
  const std::filesystem::path program = folder / std::string(nameLength, 'p');
  std::filesystem::copy_file(FixturePath("app32.exe"), program);
  ASSERT_EQ(program.string().size(), 259U);

  EXPECT_EQ(LibFileVersion(program.string().c_str()).GetProductVersion(4), "5.1.0.12");
  const std::string longer = program.string() + ".exe";
  LibFileVersion reader(longer.c_str());
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(reader.GetProductVersion(4), "");
}

TEST(LibFileVersion, LoadReplacesWhatWasRead) {
  LibFileVersion reader(FixturePath("german.exe").c_str());
  EXPECT_EQ(reader.GetProductVersion(4), "2. 5. 0. 0");
  EXPECT_TRUE(reader.Load(FixturePath("app32.exe").c_str()));
  EXPECT_EQ(reader.GetTranslation(), 0x040904b0U);
  EXPECT_EQ(reader.GetProductVersion(4), "5.1.0.12");
  EXPECT_FALSE(reader.Load(FixturePath("notpe.exe").c_str()));
  EXPECT_EQ(reader.GetTranslation(), 0U);
  EXPECT_EQ(reader.GetProductVersion(4), "");
}

TEST(LibFileVersion, AnInvalidReaderAnswersEmptyTexts) {
  testsupport::AssertCapture asserts;
  LibFileVersion reader(FixturePath("noversion.exe").c_str());
  ASSERT_FALSE(reader.IsValid());
  EXPECT_STREQ(reader.GetStringValue("ProductVersion"), "");
#ifndef NDEBUG
  EXPECT_EQ(asserts.count(), 1);  // asking an invalid reader breaks its contract
#endif
}

// The test program is no Windows executable: its own reader is invalid.
TEST(LibFileVersion, ReadsTheRunningProgram) {
  LibFileVersion own;
  EXPECT_FALSE(own.IsValid());
  EXPECT_EQ(own.GetProductVersion(4), "");
}

}  // namespace

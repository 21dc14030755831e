/*
 * Checks the package report's fixed skeleton against a private installation, and that the long
 * date line does not depend on the process locale. The first test fills the machine hive through
 * the settings object and the user hive through an imported .reg text. It then builds the report
 * for one fixed local moment, masks the key dates and compares the opening byte for byte. The
 * second test formats a fixed moment directly.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "OlmiraPackage/PackageReport.h"
#include "PackageFixture.h"
#include "Platform/TimeFormat.h"

namespace {

TEST(PackageReport, SkeletonWithEmptySectionBodiesAndTheLongDateLine) {
  PackageFixture fixture;
  // Set before the report is built: both file-version lines and the machine key's only value show
  // this folder.
  fixture.Registry().SetMachineString("PathApplications", fixture.appFolder().c_str());
  fixture.Import(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\r\n\"DefaultPath\"=\"" +
      fixture.dataFolder() + "/\"\r\n");
  const std::string folder = fixture.appFolder() + "/\n";
  // Key last-write times differ from run to run, so they are masked; the header's long date comes
  // from the moment passed in and stays as written.
  const std::string report = MaskDates(BuildPackageReport(fixture.package, LocalMoment(2026, 12, 17, 9, 5, 3)));

  const std::string expectedStart =
      "OLMIRA PACKAGE CHECKING\n"
      "=======================\n"
      "Thursday, December 17, 2026 09:05:03\n"
      "\n"
      "FILES VERSIONS\n"
      "------------------\n" +
      folder + "\n" + folder +
      "\n\n"
      "OLMIRA BASE INI\n"
      "------------------\n" +
      fixture.dataFolder() + "/OlmiraBase.ini\n" +
      "\n\n"
      "HKEY_LOCAL_MACHINE\n"
      "------------------\n"
      "Software\\Trabeq\\OLMIRA (DATE)\n"
      "\tPathApplications________[REG_SZ]\t" +
      fixture.appFolder() +
      "\n"
      // Made by the first start's patient migration, which opens it by create-or-open.
      "Software\\Trabeq\\OLMIRA\\Patients (DATE)\n"
      "\n\nHKEY_CURRENT_USER\n-----------------\n";
  // Only the opening is pinned down; the user section's body is not fixed here, but the report
  // must still close with an empty line.
  ASSERT_EQ(report.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
  // Both listings found nothing: two message boxes, and the report went on.
  EXPECT_EQ(fixture.boxes().size(), 2u);
}

TEST(PackageReport, DateLineIgnoresTheProcessLocale) {
  testsupport::FixedTimeZone zone;
  const std::tm moment = platform::LocalTime(LocalMoment(2009, 3, 5, 9, 7, 3));
  // The formatting is checked with a locale other than the default in force, and the expected
  // texts stay the same.
  const char* previous = std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(platform::FormatLongDateTime(moment), "Thursday, March 05, 2009 09:07:03");
  EXPECT_EQ(platform::FormatTime("\t%d/%m/%Y  %X", moment), "\t05/03/2009  09:07:03");
  if (previous != nullptr) std::setlocale(LC_ALL, "C");
}

}  // namespace

#include <gtest/gtest.h>

#include <ctime>

#include "OlmiraPackage/PackageReport.h"
#include "PackageFixture.h"
#include "Platform/TimeFormat.h"

namespace {

// 17 December 2026, 09:05:03 in the fixture's time zone (CET).
std::time_t FixedMoment() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(PackageReport, SkeletonWithEmptySectionBodiesAndTheLongDateLine) {
  PackageFixture fixture;
  fixture.Registry().SetMachineString("PathApplications", fixture.appFolder().c_str());
  fixture.Import(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\r\n\"DefaultPath\"=\"" +
      fixture.dataFolder() + "/\"\r\n");
  const std::string folder = fixture.appFolder() + "/\n";
  const std::string report = MaskDates(BuildPackageReport(fixture.package, FixedMoment()));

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
  ASSERT_EQ(report.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
  // Both listings found nothing: two message boxes, and the report went on.
  EXPECT_EQ(fixture.boxes().size(), 2u);
}

TEST(PackageReport, DateLineIgnoresTheProcessLocale) {
  std::tm moment{};
  moment.tm_year = 2009 - 1900;
  moment.tm_mon = 2;
  moment.tm_mday = 5;
  moment.tm_hour = 9;
  moment.tm_min = 7;
  moment.tm_sec = 3;
  moment.tm_wday = 4;
  const char* previous = std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(platform::FormatLongDateTime(moment), "Thursday, March 05, 2009 09:07:03");
  EXPECT_EQ(platform::FormatTime("\t%d/%m/%Y  %X", moment), "\t05/03/2009  09:07:03");
  if (previous != nullptr) std::setlocale(LC_ALL, "C");
}

}  // namespace

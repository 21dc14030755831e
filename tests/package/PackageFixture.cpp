/*
 * Shared setup for the package tests. It creates the application and data folders, records each
 * message box as "caption|text" instead of showing it, and builds the registry object only on
 * first use, after pointing the default session's DefaultPath into the data folder. It also
 * provides helpers to import .reg text, rewrite key times in the hive's SQLite file and turn local
 * date parts into a time_t.
 */
#include "PackageFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>

#include "olmira-reg/RegFile.h"
#include "Platform/Registry.h"

PackageFixture::PackageFixture() {
  std::filesystem::create_directories(appFolder());
  std::filesystem::create_directories(dataFolder());
  m_previousBoxes = platform::SetMessageBoxHandler([this](const char* text, const char* caption, unsigned) {
    m_boxes.push_back(std::string(caption) + "|" + text);
    // Answering IDOK lets the code under test carry on as if the box had been confirmed.
    return platform::IDOK;
  });
}

PackageFixture::~PackageFixture() {
  // The registry object is released while this fixture's handler is still installed; the previous
  // handler is restored after it.
  m_registry.reset();
  platform::SetMessageBoxHandler(std::move(m_previousBoxes));
}

void PackageFixture::Import(const std::string& regText) {
  std::string error;
  ASSERT_TRUE(regfile::ImportRegText(regText, "fixture.reg", &error)) << error;
}

void PackageFixture::SetAllLastWriteTimes(const std::string& hivePath, int year, int month, int day, int hour,
                                          int minute, int second) {
  const platform::FileTime ticks = platform::FileTimeFromUnix(LocalMoment(year, month, day, hour, minute, second));
  // The hives are closed before sqlite3 changes the file; the UPDATE has no WHERE, so it sets
  // every key's time.
  platform::RegCloseHives();
  const std::string command = "sqlite3 '" + hivePath + "' 'UPDATE keys SET last_write = " +
                              std::to_string(ticks.ticks) + "' 2>&1";
  // 2>&1 puts sqlite3's errors in the command's output; any nonzero status fails the test.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

LibRegistry& PackageFixture::Registry() {
  if (!m_registry) {
    // The data folder of the session "default" lies in the fixture, so the
    // first start's lookups never reach the computed folder at the root.
    platform::HKEY session = nullptr;
    EXPECT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions\\default", "",
                                       platform::KEY_ALL_ACCESS, &session),
              platform::ERROR_SUCCESS);
    const std::string folder = dataFolder() + "/";
    platform::RegSetValueEx(session, "DefaultPath", platform::REG_SZ,
                            reinterpret_cast<const std::uint8_t*>(folder.c_str()),
                            static_cast<std::uint32_t>(folder.size() + 1));
    platform::RegCloseKey(session);
    m_registry.reset(new LibRegistry("OLMIRA"));
  }
  return *m_registry;
}

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A value of -1 lets mktime decide whether daylight saving time applies on that day.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string MaskDates(const std::string& text) {
  // The pattern matches a parenthesized "dd/dd/dddd dd:dd:dd" and replaces the parentheses as
  // well.
  static const std::regex date(R"(\(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\))");
  return std::regex_replace(text, date, "(DATE)");
}

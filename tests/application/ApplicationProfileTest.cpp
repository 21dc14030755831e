/*
 * Checks LibApplication's profile against private registry hives: defaults when nothing is stored,
 * values written and read back, the registry type a number is stored with, how stored text reads
 * as a number, and the main-window closer hook. SetUp names the program and its registry key
 * before each test, and those two names make the key path the entries live under.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "OlmiraLib/LibApplication.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

namespace {

class ApplicationProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    LibApplication::SetName("ProfileTestProgram");
    LibApplication::SetRegistryKey("Trabeq");
  }
  testsupport::PrivateHives hives;
};

TEST_F(ApplicationProfile, EntriesLiveBelowTheProgramsKeyAndReadBack) {
  EXPECT_EQ(LibApplication::GetProfileKeyPath(), "Software\\Trabeq\\ProfileTestProgram");
  EXPECT_EQ(LibApplication::GetProfileString("Settings", "Color", "blue"), "blue");
  EXPECT_EQ(LibApplication::GetProfileInt("Settings", "Count", -32768), -32768);

  ASSERT_TRUE(LibApplication::WriteProfileString("Settings", "Color", "red"));
  ASSERT_TRUE(LibApplication::WriteProfileInt("Settings", "Count", -7));
  EXPECT_EQ(LibApplication::GetProfileString("Settings", "Color", "blue"), "red");
  EXPECT_EQ(LibApplication::GetProfileInt("Settings", "Count", 0), -7);

  platform::HKEY key = nullptr;
  // Opening the Settings key directly shows where the entry was written and lets the test check
  // its type, which the profile getters do not reveal.
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\ProfileTestProgram\\Settings",
                                   platform::KEY_READ, &key),
            platform::ERROR_SUCCESS);
  std::uint32_t type = 0;
  std::uint8_t data[4] = {};
  std::uint32_t size = sizeof data;
  EXPECT_EQ(platform::RegQueryValueEx(key, "Count", &type, data, &size), platform::ERROR_SUCCESS);
  EXPECT_EQ(type, platform::REG_DWORD);
  platform::RegCloseKey(key);
}

// A stored text reads as its leading number: "7 apples" gives 7, and "abc" gives 0 rather than the
// default -1. Values beyond int are clamped to its limits instead of wrapping.
TEST_F(ApplicationProfile, TextEntriesReadAsNumbersStayInRange) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},
      {"7 apples", 7},
      {"abc", 0},
      {"99999999999999", std::numeric_limits<int>::max()},
      {"-99999999999999", std::numeric_limits<int>::min()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(LibApplication::WriteProfileString("Settings", "Number", c.text));
    EXPECT_EQ(LibApplication::GetProfileInt("Settings", "Number", -1), c.expected) << c.text;
  }
}

TEST_F(ApplicationProfile, MainWindowCloserIsCalledWhenInstalled) {
  int closed = 0;
  LibApplication::CloseMainWindow();  // none installed: nothing happens
  LibApplication::SetMainWindowCloser([&closed] { ++closed; });
  LibApplication::CloseMainWindow();
  // The installed closer captures the local `closed` by reference, so it is removed before the
  // test returns and no later call can reach a dead variable.
  LibApplication::SetMainWindowCloser(nullptr);
  EXPECT_EQ(closed, 1);
}

}  // namespace

// A program's own settings in the section "Settings" of its profile.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "OlmiraLib/LibRegistry.h"
#include "RecordsFixture.h"

namespace recordstest {
namespace {

using platform::HKEY_CURRENT_USER;

// The settings key is built from the program name, which EachProgramHasItsOwnSettings switches and
// then restores.
const std::string kSettings = "Software\\Trabeq\\OlmiraPackageCheck\\Settings";

class NumericSettings : public RecordsTest {
 protected:
  // Opening may fail when the key does not exist yet; in that case there is nothing to remove.
  void Remove(const char* name) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(HKEY_CURRENT_USER, kSettings.c_str(), platform::KEY_ALL_ACCESS, &key) ==
        platform::ERROR_SUCCESS) {
      platform::RegDeleteValue(key, name);
      platform::RegCloseKey(key);
    }
  }
  void StoreText(const char* name, const char* text) {
    Remove(name);
    if (text != nullptr) PutText(HKEY_CURRENT_USER, kSettings, name, text);
  }
  std::optional<std::string> StoredText(const char* name) { return GetText(HKEY_CURRENT_USER, kSettings, name); }
};

// An absent value with a non-empty default stores that default. An absent value with an empty
// default stores nothing. A stored empty text is replaced by a non-empty default but stays "" when
// the default is also empty.
TEST_F(NumericSettings, TextsTakeAndStoreTheirDefaultWhenAbsentOrEmpty) {
  struct Case {
    const char* stored;  // null: absent
    const char* defaultText;
    const char* result;
    std::optional<std::string> storedAfter;
  };
  const Case cases[] = {
      {nullptr, "blue", "blue", "blue"},
      {nullptr, "", "", std::nullopt},
      {"", "blue", "blue", "blue"},
      {"red", "blue", "red", "red"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "(absent)" : c.stored);
    StoreText("Color", c.stored);
    EXPECT_STREQ(Registry().GetSettingText("Color", c.defaultText), c.result);
    EXPECT_EQ(StoredText("Color"), c.storedAfter);
  }
  Registry().SetSettingText("Color", "green");
  EXPECT_STREQ(Registry().GetSettingText("Color", "blue"), "green");

  // Longer than the value buffer: cut at a character boundary.
  std::string longText;
  for (int i = 0; i < 200; ++i) longText += "é";
  StoreText("Color", longText.c_str());
  EXPECT_EQ(std::string(Registry().GetSettingText("Color", "blue")), longText.substr(0, 254));
}

// -32768 reads as "unset": the default 5 is returned and written back. -32767 is an ordinary
// value. Every case ends with a REG_DWORD holding the result.
TEST_F(NumericSettings, IntegersTakeTheirDefaultWhenAbsentOrAtTheMarker) {
  struct Case {
    std::optional<std::int32_t> stored;
    std::int32_t result;
  };
  const Case cases[] = {
      {std::nullopt, 5}, {7, 7}, {-32768, 5}, {-32767, -32767}, {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or(12345));
    Remove("Count");
    if (c.stored) Registry().SetSettingInt("Count", *c.stored);
    EXPECT_EQ(Registry().GetSettingInt("Count", 5), c.result);
    const auto stored = settingstest::Get(HKEY_CURRENT_USER, kSettings, "Count");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (settingstest::StoredValue{platform::REG_DWORD,
                                                  settingstest::NumberBytes(static_cast<std::uint32_t>(c.result))}));
  }
}

// An absent or empty value stores the default as six-decimal text and returns that text's value,
// so 0.1234567 becomes "0.123457". Other texts are read from their leading decimal number and left
// unchanged; no leading number gives 0.
TEST_F(NumericSettings, FloatsAreStoredAsSixDecimalTextAndReadAsAtofDoes) {
  struct Case {
    const char* stored;  // null: absent
    float defaultValue;
    float result;
    const char* storedAfter;
  };
  const Case cases[] = {
      {nullptr, 1.5f, 1.5f, "1.500000"},
      {nullptr, 0.1234567f, 0.123457f, "0.123457"},  // the value the text holds
      {nullptr, 0.0000001f, 0.0f, "0.000000"},
      {nullptr, -3.0f, -3.0f, "-3.000000"},
      {"", 2.0f, 2.0f, "2.000000"},
      {"2.5dB", 1.0f, 2.5f, "2.5dB"},
      {"abc", 1.0f, 0.0f, "abc"},
      {"  -1.5e2x", 1.0f, -150.0f, "  -1.5e2x"},
      {"+.5", 1.0f, 0.5f, "+.5"},
      {"7.", 1.0f, 7.0f, "7."},
      {"1e", 1.0f, 1.0f, "1e"},     // an exponent without digits is no exponent
      {"inf", 1.0f, 0.0f, "inf"},   // no digits
      {"0x10", 1.0f, 0.0f, "0x10"}, // a decimal 0, then a letter
      {"3,5", 1.0f, 3.0f, "3,5"},   // the separator is a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "(absent)" : c.stored);
    StoreText("Gain", c.stored);
    EXPECT_FLOAT_EQ(Registry().GetSettingFloat("Gain", c.defaultValue), c.result);
    EXPECT_EQ(StoredText("Gain"), c.storedAfter);
  }
}

// The largest float prints all 39 integer digits plus six decimals, so the written text can exceed
// 40 characters.
TEST_F(NumericSettings, SetFloatWritesSixDecimals) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.100000"}, {-3.0f, "-3.000000"}, {0.0f, "0.000000"}, {123456.5f, "123456.500000"},
      {3.4028234663852886e38f, "340282346638528859811704183484516925440.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Registry().SetSettingFloat("Gain", c.value);
    EXPECT_EQ(StoredText("Gain"), c.text);
    EXPECT_FLOAT_EQ(Registry().GetSettingFloat("Gain", 9.0f), c.value);
  }
}

TEST_F(NumericSettings, FloatTextsUseAPointWhateverTheProcessLocale) {
  // The name is copied into a string because a later setlocale call may overwrite the text this
  // pointer refers to.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  // Every failed setlocale leaves LC_NUMERIC unchanged, so skipping here needs no restore.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
  Registry().SetSettingFloat("Gain", 2.5f);
  const std::optional<std::string> stored = StoredText("Gain");
  const float read = Registry().GetSettingFloat("Gain", 1.0f);
  // The stored text and the value read are captured under the comma locale; the saved locale is
  // restored before any check runs.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(stored, "2.500000");
  EXPECT_FLOAT_EQ(read, 2.5f);
}

// Reading under OtherProgram finds nothing, so it returns 9 and stores 9 in that program's own
// key, leaving this program's 3 untouched.
TEST_F(NumericSettings, EachProgramHasItsOwnSettings) {
  Registry().SetSettingInt("Count", 3);
  LibApplication::SetName("OtherProgram");
  EXPECT_EQ(Registry().GetSettingInt("Count", 9), 9);
  LibApplication::SetName("OlmiraPackageCheck");
  EXPECT_EQ(Registry().GetSettingInt("Count", 9), 3);
  const auto other = settingstest::Get(HKEY_CURRENT_USER, "Software\\Trabeq\\OtherProgram\\Settings", "Count");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->data, settingstest::NumberBytes(9));
}

}  // namespace
}  // namespace recordstest

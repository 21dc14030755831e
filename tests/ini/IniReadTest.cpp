// Reading INI files: values, key lists, section lists and their buffer rules.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

using platform::GetPrivateProfileString;

// Gives each test its own temporary folder, and each `File` call a fresh file in it, so no case
// ever reads a file that an earlier case wrote.
class IniRead : public ::testing::Test {
 protected:
  // Writes `content` to a file of its own and returns its path.
  std::string File(const std::string& content) {
    // The counter is raised before it is used, so the first call makes "f1.ini", the next
    // "f2.ini", and so on.
    return dir.WriteFile("f" + std::to_string(++files) + ".ini", content).string();
  }

  testsupport::TempDir dir;
  // Counts the files this test has made; it starts at zero for every test, because gtest builds a
  // new fixture for each one.
  int files = 0;
};

// One lookup in one file. `expected` is checked both as the buffer's text and, through its length,
// as the count the call returns.
struct ValueCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* expected;  // read with the default "dflt"
};

TEST_F(IniRead, ValuesFollowTheProfileRules) {
  const std::vector<ValueCase> cases = {
      {"names in any case", "[Patients]\r\nAB12=5\r\n", "patients", "ab12", "5"},
      {"blanks around names and value", "[  Patients  ]\r\n  AB12 \t=  5  \r\n", "Patients", "AB12", "5"},
      {"blanks around the caller's names", "[Patients]\r\nAB12=5\r\n", " Patients ", " AB12 ", "5"},
      {"blanks inside a name", "[S]\r\nmy key = v\r\n", "S", "my key", "v"},
      {"double quotes removed", "[S]\r\nk = \"  a b  \" \r\n", "S", "k", "  a b  "},
      {"single quotes removed", "[S]\r\nk='x'\r\n", "S", "k", "x"},
      {"only one pair removed", "[S]\r\nk=\"\"x\"\"\r\n", "S", "k", "\"x\""},
      {"unmatched quotes kept", "[S]\r\nk=\"x'\r\n", "S", "k", "\"x'"},
      {"a lone quote kept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
      {"quotes inside kept", "[S]\r\nk=say \"hi\"\r\n", "S", "k", "say \"hi\""},
      {"'=' in a value", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
      {"empty value is not the default", "[S]\r\nk=\r\n", "S", "k", ""},
      {"blank value is empty", "[S]\r\nk=   \r\n", "S", "k", ""},
      {"comment line", "[S]\r\n;k=1\r\n", "S", "k", "dflt"},
      {"indented comment line", "[S]\r\n  ;k=1\r\n", "S", "k", "dflt"},
      {"';' later in a line is text", "[S]\r\nk=1 ; note\r\n", "S", "k", "1 ; note"},
      {"line without '=' is no key", "[S]\r\nk\r\n", "S", "k", "dflt"},
      {"line without a name is no key", "[S]\r\n=v\r\n", "S", "", "dflt"},
      {"first of equal keys", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
      {"first of equal sections", "[S]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "k", "1"},
      {"keys of a repeated section unseen", "[S]\r\nk=1\r\n[s]\r\nj=2\r\n", "S", "j", "dflt"},
      {"missing section", "[S]\r\nk=1\r\n", "T", "k", "dflt"},
      {"missing key", "[S]\r\nk=1\r\n", "S", "j", "dflt"},
      {"key of another section", "[S]\r\nk=1\r\n[T]\r\nj=2\r\n", "S", "j", "dflt"},
      {"keys before the first header", "k=1\r\n[S]\r\nj=2\r\n", "", "k", "1"},
      {"\"[]\" is not the nameless part", "k=1\r\n[]\r\nk=2\r\nj=3\r\n", "", "j", "dflt"},
      {"text behind a header ignored", "[S] ; note\r\nk=1\r\n", "S", "k", "1"},
      {"header without ']' is ignored", "[S]\r\nk=1\r\n[T\r\nj=2\r\n", "S", "j", "2"},
      {"LF line ends", "[S]\nk=1\nj=2\n", "S", "j", "2"},
      {"CR line ends", "[S]\rk=1\rj=2", "S", "j", "2"},
      {"mixed line ends", "[S]\r\nk=1\nj=2\rm=3", "S", "m", "3"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "1"},
      {"byte-order mark before a key", "\xEF\xBB\xBFk=1\r\n", "", "k", "1"},
#ifndef _WIN32  // Win32 reads a profile file in the ANSI code page (see Ini.h)
      {"UTF-8 names and values", "[Ärzte]\r\nGrüße=Ünal ça\r\n", "Ärzte", "Grüße", "Ünal ça"},
#endif
      {"empty file", "", "S", "k", "dflt"},
  };
  // Each case gets its own file and a zeroed 256-byte buffer. The returned count leaves out the
  // terminator: a read of "5" must return 1, and a read of the empty value must return 0.
  for (const ValueCase& c : cases) {
    const std::string path = File(c.text);
    std::array<char, 256> buffer{};
    const std::uint32_t length = GetPrivateProfileString(c.section, c.key, "dflt", buffer.data(), 256, path.c_str());
    EXPECT_STREQ(buffer.data(), c.expected) << c.what;
    EXPECT_EQ(length, std::string(c.expected).size()) << c.what;
  }
}

// With no file, the default is copied and its length returned. A null default acts as the empty
// string: it returns 0 and leaves "".
TEST_F(IniRead, MissingFileGivesTheDefault) {
  std::array<char, 16> buffer{};
  const std::string path = (dir.path() / "absent.ini").string();
  EXPECT_EQ(GetPrivateProfileString("S", "k", "0", buffer.data(), 16, path.c_str()), 1u);
  EXPECT_STREQ(buffer.data(), "0");
  EXPECT_EQ(GetPrivateProfileString("S", "k", nullptr, buffer.data(), 16, path.c_str()), 0u);
  EXPECT_STREQ(buffer.data(), "");
  EXPECT_FALSE(std::filesystem::exists(path));  // reading never creates the file
}

// Capacity counts the terminator. The 6-character value fits in 7 bytes; with capacity 6 it
// becomes "abcde" and returns 5, and with capacity 1 only the terminator is written. A default is
// cut the same way: "xyzw" in 4 bytes gives "xyz".
TEST_F(IniRead, LongValuesAreCutToTheBuffer) {
  const std::string path = File("[S]\r\nk=abcdef\r\n");
  struct Case {
    const char* key;
    std::uint32_t capacity;
    const char* expected;
  };
  for (const Case& c : {Case{"k", 8, "abcdef"}, Case{"k", 7, "abcdef"}, Case{"k", 6, "abcde"}, Case{"k", 2, "a"},
                        Case{"k", 1, ""}, Case{"missing", 4, "xyz"}}) {
    // The buffer is filled with '#' rather than zeroed, so EXPECT_STREQ proves the call wrote its
    // own terminator. buffer[capacity] (at most index 8 of 16) proves nothing was written past the
    // capacity.
    std::array<char, 16> buffer;
    buffer.fill('#');
    const std::uint32_t length = GetPrivateProfileString("S", c.key, "xyzw", buffer.data(), c.capacity, path.c_str());
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_EQ(length, std::string(c.expected).size()) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], '#') << "wrote past capacity " << c.capacity;
  }
}

// Capacity 0 or a null buffer returns 0 and writes nothing, both for a single value and for a key
// list (null key).
TEST_F(IniRead, NoBufferMeansNothingWritten) {
  const std::string path = File("[S]\r\nk=1\r\n");
  std::array<char, 4> buffer = {'#', '#', '#', '#'};
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", buffer.data(), 0, path.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", buffer.data(), 0, path.c_str()), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", nullptr, 4, path.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", nullptr, 4, path.c_str()), 0u);
}

// A null key asks for a list of names, each ending in a zero, with one more zero closing the list;
// `result` is the count the call returns.
struct ListCase {
  const char* what;
  std::string text;
  const char* section;  // nullptr: the section names
  std::uint32_t capacity;
  std::string expected;  // the buffer's first `capacity` bytes
  std::uint32_t result;
};

TEST_F(IniRead, NameListsAndTheirTruncation) {
  // "AB12" and "ab12" are the same key, so only the first spelling is listed. The ';' line, the
  // "nokey" line without '=' and the [Other] keys are not listed, which leaves "AB12", "CD34".
  const std::string twoKeys = "[Patients]\r\nAB12=5\r\n; CD00=1\r\nab12=7\r\nnokey\r\n\r\nCD34 = 17\r\n[Other]\r\nX=1\r\n";
  // The full list needs 11 bytes and returns 10. When it does not fit, the result is capacity - 2
  // and the buffer still ends in two zeros: capacity 11 gives 9, and capacity 8 gives
  // "AB12\0C\0\0" and 6.
  const std::vector<ListCase> cases = {
      {"keys in file order, first spelling, once", twoKeys, "PATIENTS", 64, std::string("AB12\0CD34\0\0", 11), 10},
      {"capacity count + 2 fits", twoKeys, "Patients", 12, std::string("AB12\0CD34\0\0\0", 12), 10},
      {"capacity count + 1 is cut", twoKeys, "Patients", 11, std::string("AB12\0CD34\0\0", 11), 9},
      {"cut inside a name", twoKeys, "Patients", 8, std::string("AB12\0C\0\0", 8), 6},
      {"cut after a name's zero", twoKeys, "Patients", 7, std::string("AB12\0\0\0", 7), 5},
      {"capacity 2", twoKeys, "Patients", 2, std::string("\0\0", 2), 0},
      {"capacity 1", twoKeys, "Patients", 1, std::string("\0", 1), 0},
      {"empty section", "[S]\r\n[T]\r\nk=1\r\n", "S", 8, std::string("\0\0", 2), 0},
      {"missing section", twoKeys, "Nothing", 8, std::string("\0\0", 2), 0},
      {"nameless part", "a=1\r\nb=2\r\n[S]\r\nc=3\r\n", "", 16, std::string("a\0b\0\0", 5), 4},
      {"sections once, without nameless ones", "x=1\r\n[A]\r\n[b]\r\n[a]\r\n[]\r\n[ C ]\r\n", nullptr, 16,
       std::string("A\0b\0C\0\0", 7), 6},
      {"sections cut", "[Alpha]\r\n[Beta]\r\n", nullptr, 9, std::string("Alpha\0B\0\0", 9), 7},
  };
  for (const ListCase& c : cases) {
    const std::string path = File(c.text);
    // Four guard bytes of '#' past the capacity are checked afterwards to catch any write beyond
    // it.
    std::vector<char> buffer(c.capacity + 4, '#');
    const std::uint32_t result =
        GetPrivateProfileString(c.section, nullptr, "dflt", buffer.data(), c.capacity, path.c_str());
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected) << c.what;
    EXPECT_EQ(std::string(buffer.data() + c.capacity, 4), "####") << c.what << ": wrote past capacity";
  }
}

// A reader that lists a large section and then reads every key, growing its
// buffer until the list fits, sees every key with its value.
TEST_F(IniRead, LargeSectionReadKeyByKey) {
  std::string text = "[Patients]\r\n";
  for (int i = 0; i < 2000; ++i) text += "Code" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  const std::string path = File(text);

  // The first try is 512 bytes, because the capacity is raised before the call. A result of
  // capacity - 2 means the list was cut. The 2000 names take 16890 bytes, so the loop stops at
  // 16896 (66 × 256), where 16890 < 16894.
  std::uint32_t capacity = 256;
  std::vector<char> list;
  std::uint32_t count = 0;
  do {
    capacity += 256;
    list.assign(capacity, '\0');
    count = GetPrivateProfileString("Patients", nullptr, "", list.data(), capacity, path.c_str());
  } while (count >= capacity - 2);

  int seen = 0;
  // Steps over each name and its zero. It stops at `count` because the closing zero of the list is
  // not counted.
  for (std::uint32_t at = 0; at < count; at += static_cast<std::uint32_t>(std::strlen(list.data() + at)) + 1) {
    const std::string name(list.data() + at);
    // Keys come back in file order, so the n-th name must be "Code" followed by n.
    ASSERT_EQ(name, "Code" + std::to_string(seen));
    std::array<char, 64> value{};
    // The default "0" would parse as 0, so a lost key fails every check except the one for Code0.
    GetPrivateProfileString("Patients", name.c_str(), "0", value.data(), 64, path.c_str());
    ASSERT_EQ(std::atoi(value.data()), seen * 7) << name;
    ++seen;
  }
  EXPECT_EQ(seen, 2000);
}

}  // namespace

// The registry store's operations on private hives: names and paths, order,
// capacities, rights, last-write times, deletion and transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Registry.h"
#include "RegistryTestSupport.h"
#include "TestSupport.h"

using namespace platform;
using registrytest::Create;
using registrytest::GetText;
using registrytest::Key;
using registrytest::LastWrite;
using registrytest::SetNumber;
using registrytest::SetText;

namespace {

// Test fixture: each test gets its own fixture object, so m_hives and the hives it opens are fresh
// for every test. InfoGivesCounts relies on this when it expects one subkey under the root.
class RegistryTest : public ::testing::Test {
 protected:
  // After each test, the hives are closed first and then the user hive is checked. Every test
  // therefore also proves that its writes left a hive that passes the integrity check with result
  // "ok".
  void TearDown() override {
    RegCloseHives();
    EXPECT_EQ("ok", registrytest::IntegrityCheck(m_hives.userPath()));
  }

  // Collects subkey names by asking for index 0, 1, 2 and so on until the first call that does not
  // return ERROR_SUCCESS. Any error, not only ERROR_NO_MORE_ITEMS, therefore ends the list
  // quietly.
  std::vector<std::string> SubkeyNames(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    for (std::uint32_t i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
      names.emplace_back(name);
    }
    return names;
  }
  std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    // The length is both input and output: the call replaces the capacity with the name's length.
    // It must be reset to the full buffer size before every call, or later, longer names would be
    // refused.
    std::uint32_t length = sizeof name;
    for (std::uint32_t i = 0;
         RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
      names.emplace_back(name);
      length = sizeof name;
    }
    return names;
  }

  // Owns the private hives used in place of the real registry for the lifetime of one test.
  testsupport::PrivateHives m_hives;
};

TEST_F(RegistryTest, CreateMakesEveryLevelAndReportsWhetherTheKeyIsNew) {
  Key key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", "class",
                                          KEY_ALL_ACCESS, key.out(), &disposition));
  // The first create of the three-level path reports REG_CREATED_NEW_KEY. Repeating it with the
  // same arguments only opens the existing key, and the disposition tells the two cases apart.
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", "class",
                                          KEY_ALL_ACCESS, key.out(), &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

  Key middle;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq", KEY_READ, middle.out()));
  char name[16];
  std::uint32_t length = sizeof name;
  char keyClass[16];
  std::uint32_t classLength = sizeof keyClass;
  // Enumerating the middle level proves that the intermediate key "Trabeq" really exists. The
  // returned length of 6 counts the characters of "OLMIRA" without the terminating zero.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyEx(middle.get(), 0, name, &length, keyClass, &classLength, nullptr));
  EXPECT_STREQ("OLMIRA", name);
  EXPECT_EQ(6u, length);
  EXPECT_STREQ("class", keyClass);

  Key missing;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nobody", KEY_READ, missing.out()));
  // A failed open leaves the output handle null rather than stale, so a caller can test it
  // directly.
  EXPECT_EQ(nullptr, missing.get());

  // Without a class text the key gets the empty class.
  Key classless;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER,
                                          "Software\\Trabeq\\Bare", nullptr, KEY_ALL_ACCESS, classless.out()));
  classLength = sizeof keyClass;
  length = sizeof name;
  // "Bare" now takes index 0 because it sorts before "OLMIRA". Its class comes back as an empty
  // string with a length of 0.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyEx(middle.get(), 0, name, &length, keyClass, &classLength, nullptr));
  EXPECT_STREQ("Bare", name);
  EXPECT_STREQ("", keyClass);
  EXPECT_EQ(0u, classLength);
}

TEST_F(RegistryTest, CreateBelowAnOpenKeyAndReopenWithAnEmptyPath) {
  Key parent, child, again;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq", &parent));
  ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), "OLMIRA\\Sessions", &child));
  ASSERT_EQ(ERROR_SUCCESS, SetText(child.get(), "Marker", "here"));
  // An empty path opens a second handle to the same key. It sees the value written through the
  // first handle, just as a full path from the root does.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(child.get(), "", KEY_READ, again.out()));
  EXPECT_EQ("here", GetText(again.get(), "Marker"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions",
                                        KEY_READ, again.out()));
  EXPECT_EQ("here", GetText(again.get(), "Marker"));
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  Key key, other;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", &key));
  // Different letter case on every component still reaches the same key, so a value written
  // through one handle is readable through the other.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "SOFTWARE\\trabeq\\Olmira", &other));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "PathApplications", "C:\\x"));
  EXPECT_EQ("C:\\x", GetText(other.get(), "PATHAPPLICATIONS"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(other.get(), "pathapplications", "D:\\y"));
  // Writing "pathapplications" replaced the existing value instead of adding a second one. The
  // name keeps the spelling it was first written with.
  EXPECT_EQ((std::vector<std::string>{"PathApplications"}), ValueNames(key.get()));
  EXPECT_EQ("D:\\y", GetText(key.get(), "PathApplications"));

  Key software;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "software\\TRABEQ", KEY_READ, software.out()));
  EXPECT_EQ((std::vector<std::string>{"OLMIRA"}), SubkeyNames(software.get()));
  // Our store folds ASCII letters only, other bytes must match exactly;
  // Win32 folds every letter by Unicode case rules.
  Key accented;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Software\\Trabeq\\\xC3\xA9t\xC3\xA9", &accented));
#ifdef _WIN32
  constexpr LSTATUS kUpperAccentedFinds = ERROR_SUCCESS;
#else
  constexpr LSTATUS kUpperAccentedFinds = ERROR_FILE_NOT_FOUND;
#endif
  // The upper-case spelling differs from the created name only outside ASCII. The expected result
  // is therefore chosen per platform.
  EXPECT_EQ(kUpperAccentedFinds, RegOpenKeyEx(software.get(), "\xC3\x89T\xC3\x89", KEY_READ, accented.out()));
}

TEST_F(RegistryTest, PathRules) {
  Key base;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Base\\Child", &base));
  ASSERT_EQ(ERROR_SUCCESS, SetText(base.get(), "Id", "child"));
  // 255 characters is the longest key name accepted; the case with one more 'n' must fail with
  // ERROR_INVALID_PARAMETER.
  const std::string name255(255, 'n');
  Key longName;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, ("Base\\" + name255).c_str(), &longName));

  struct Case {
    std::string path;
    LSTATUS expected;
  };
  std::string path260 = "Base";
  while (path260.size() + 4 <= 260) path260 += "\\abc";
  // The loop adds "\abc" 64 times: 4 + 64 × 4 = 260. The resize keeps the length at exactly 260
  // characters, the longest path accepted, while every component stays far below 255.
  path260.resize(260, 'x');
  const std::vector<Case> cases = {
      {"Base\\Child", ERROR_SUCCESS},
      {"Base\\Child\\", ERROR_SUCCESS},         // trailing separator ignored
      {"Base\\\\Child", ERROR_SUCCESS},         // doubled separator acts as one
      {"Base\\\\\\Child\\\\", ERROR_SUCCESS},
      {"\\Base\\Child", ERROR_INVALID_PARAMETER},  // leading separator fails
      {"Base/Child", ERROR_FILE_NOT_FOUND},     // '/' is an ordinary character
      {"Base\\" + name255, ERROR_SUCCESS},
      {"Base\\" + name255 + "n", ERROR_INVALID_PARAMETER},
      {path260, ERROR_FILE_NOT_FOUND},           // long enough to ask, and missing
      {path260 + "y", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    Key key;
    EXPECT_EQ(c.expected, RegOpenKeyEx(HKEY_CURRENT_USER, c.path.c_str(), KEY_READ, key.out()))
        << c.path;
    // Only paths that resolve to Base\Child are checked for the "Id" value. The 255-character key
    // exists but holds no values.
    if (c.expected == ERROR_SUCCESS && c.path.find("Child") != std::string::npos) {
      EXPECT_EQ("child", GetText(key.get(), "Id")) << c.path;
    }
  }
  Key created;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, Create(HKEY_CURRENT_USER, "\\Other", &created));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, Create(HKEY_CURRENT_USER, (path260 + "y").c_str(), &created));
  // Creating the 260-character path succeeds, which matches the open that earlier returned
  // ERROR_FILE_NOT_FOUND rather than a parameter error.
  EXPECT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, path260.c_str(), &created));
}

TEST_F(RegistryTest, SubkeysComeInCaseInsensitiveOrderAndValuesInCreationOrder) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Order", &key));
  for (const char* name : {"beta", "Alpha", "_under", "Gamma", "alpha2", "Zeta"}) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, &child));
  }
  // Names compare as if upper-cased: '_' sorts after the letters. Wine
  // compares them lower-cased, so there '_' comes first.
  const bool wine = testsupport::RunningUnderWine();
  // Upper-cased, the names compare as ALPHA < ALPHA2 < BETA < GAMMA < ZETA < _UNDER, since '_'
  // (0x5F) comes after 'Z' (0x5A). Lower-cased, '_' comes before 'a' (0x61), which gives the Wine
  // list.
  const std::vector<std::string> subkeys = {"Alpha", "alpha2", "beta", "Gamma", "Zeta", "_under"};
  const std::vector<std::string> wineSubkeys = {"_under", "Alpha", "alpha2", "beta", "Gamma", "Zeta"};
  EXPECT_EQ(wine ? wineSubkeys : subkeys, SubkeyNames(key.get()));

  // Values in creation order; Wine gives them in name order.
  for (const char* name : {"zulu", "alpha", "mike"}) ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), name, name));
  // Rewriting an existing value under another case changes only its data. Its position and its
  // first spelling "alpha" stay as they were.
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "ALPHA", "replaced"));  // keeps its place
  const std::vector<std::string> values = {"zulu", "alpha", "mike"};
  const std::vector<std::string> wineValues = {"alpha", "mike", "zulu"};
  EXPECT_EQ(wine ? wineValues : values, ValueNames(key.get()));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(key.get(), "zulu"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Zulu", "again"));  // comes back last
  // After deletion the name is new again: "Zulu" takes its new spelling and the last position.
  // This list needs no Wine variant because "Zulu" also sorts last by name.
  EXPECT_EQ((std::vector<std::string>{"alpha", "mike", "Zulu"}), ValueNames(key.get()));
}

TEST_F(RegistryTest, EnumerationIndexesStayStableAndFollowChanges) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Stable", &key));
  for (const char* name : {"a", "b", "c"}) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, &child));
  }
  char name[8];
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKey(key.get(), 1, name, sizeof name));
  EXPECT_STREQ("b", name);
  // Asking twice for index 1 without changes gives the same name. Enumeration holds no cursor
  // state between calls.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKey(key.get(), 1, name, sizeof name));
  EXPECT_STREQ("b", name);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKey(key.get(), 3, name, sizeof name));

  // A change through another handle shows at once.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CURRENT_USER, "Stable\\a"));
  // After "a" is deleted through the root handle, index 1 on the unchanged handle already names
  // "c", and only two indexes remain.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKey(key.get(), 1, name, sizeof name));
  EXPECT_STREQ("c", name);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKey(key.get(), 2, name, sizeof name));

  // Deleting while enumerating from index 0 empties the key.
  while (RegEnumKey(key.get(), 0, name, sizeof name) == ERROR_SUCCESS) {
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(key.get(), name));
  }
  // The count starts at 9 so that a result of 0 proves the call actually wrote it.
  std::uint32_t subkeys = 9;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), &subkeys, nullptr, nullptr));
  EXPECT_EQ(0u, subkeys);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Types", &key));
  // All bits set gives four 255 bytes whatever the byte order, so the check does not depend on
  // endianness.
  ASSERT_EQ(ERROR_SUCCESS, SetNumber(key.get(), "Number", 0xFFFFFFFFu));
  const std::uint8_t raw[] = {0, 1, 2, 0, 255};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.get(), "Raw", REG_BINARY, raw, sizeof raw));
  // An unknown type number is stored and returned unchanged, together with its bytes.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.get(), "Odd", 0x1234, raw, 2));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.get(), "Empty", REG_BINARY, nullptr, 0));
  // A null value name addresses the key's default value; it is read back below under the empty
  // name "".
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), nullptr, "default"));
  // A null data pointer is accepted only with a size of 0, as the "Empty" value shows; a size of 3
  // is rejected.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueEx(key.get(), "Bad", REG_BINARY, nullptr, 3));

  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"Number", REG_DWORD, {255, 255, 255, 255}},
      {"Raw", REG_BINARY, {0, 1, 2, 0, 255}},
      {"Odd", 0x1234, {0, 1}},
      {"Empty", REG_BINARY, {}},
      {"", REG_SZ, {'d', 'e', 'f', 'a', 'u', 'l', 't', 0}},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[32];
    std::uint32_t size = sizeof buffer;
    // The type starts at 99 so the check proves that the query overwrote it.
    std::uint32_t type = 99;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key.get(), c.name, &type, buffer, &size)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.bytes, std::vector<std::uint8_t>(buffer, buffer + size)) << c.name;
  }
  EXPECT_EQ("default", GetText(key.get(), ""));
  // A missing value makes GetText report code 2, ERROR_FILE_NOT_FOUND.
  EXPECT_EQ("<error 2>", GetText(key.get(), "Absent"));
}

// The capacity rules: a buffer too small gets nothing and the call fails.
TEST_F(RegistryTest, ReadsFailWhenTheCallersBufferIsTooSmall) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Capacity", &key));
  Key child;
  ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), "Child", &child));  // 5 characters
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Text", "hello"));  // 6 bytes with its zero
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.get(), "Bare", REG_SZ,
                                         reinterpret_cast<const std::uint8_t*>("abc"), 3));

  struct QueryCase {
    const char* value;
    std::uint32_t capacity;
    LSTATUS expected;
    std::uint32_t sizeAfter;
  };
  // "Text" needs 6 bytes; capacities of 5 and 0 fail and report 6. "Bare" was stored as 3 bytes
  // without a terminator, and the query appends a zero, so it needs 4 and a capacity of 3 fails.
  const std::vector<QueryCase> queries = {
      {"Text", 6, ERROR_SUCCESS, 6},  {"Text", 5, ERROR_MORE_DATA, 6},
      {"Text", 0, ERROR_MORE_DATA, 6}, {"Bare", 4, ERROR_SUCCESS, 4},  // zero added
      {"Bare", 3, ERROR_MORE_DATA, 4},
  };
  for (const QueryCase& c : queries) {
    std::uint8_t buffer[16];
    // The buffer is filled with 'x' so that a failed call can be shown to have written nothing at
    // all.
    std::memset(buffer, 'x', sizeof buffer);
    std::uint32_t size = c.capacity;
    EXPECT_EQ(c.expected, RegQueryValueEx(key.get(), c.value, nullptr, buffer, &size))
        << c.value << " " << c.capacity;
    EXPECT_EQ(c.sizeAfter, size) << c.value << " " << c.capacity;
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_EQ('x', buffer[0]) << "nothing written for " << c.value;
    } else {
      // Every successful read of these strings ends in a zero byte, including the stored bytes of
      // "Bare" that had none.
      EXPECT_EQ(0, buffer[size - 1]);
    }
  }
  std::uint32_t needed = 0;
  // A null data pointer asks only for the size needed, which includes the appended zero.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key.get(), "Bare", nullptr, nullptr, &needed));
  EXPECT_EQ(4u, needed);

  // Wine gives values in name order: find them by name.
  const std::vector<std::string> names = ValueNames(key.get());
  const auto text = static_cast<std::uint32_t>(std::find(names.begin(), names.end(), "Text") - names.begin());
  const auto bare = static_cast<std::uint32_t>(std::find(names.begin(), names.end(), "Bare") - names.begin());
  struct EnumCase {
    std::uint32_t nameCapacity;
    LSTATUS expected;
  };
  // The key's only subkey is "Child", 5 characters, which needs 6 with its terminator. A capacity
  // of 5 fails and 6 succeeds, for both RegEnumKey and RegEnumKeyEx.
  for (const EnumCase& c : {EnumCase{5, ERROR_MORE_DATA}, EnumCase{6, ERROR_SUCCESS}}) {
    char name[8] = "zzzzzz";
    EXPECT_EQ(c.expected, RegEnumKey(key.get(), 0, name, c.nameCapacity)) << c.nameCapacity;
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_STREQ("zzzzzz", name);
    }
    std::uint32_t length = c.nameCapacity;
    EXPECT_EQ(c.expected, RegEnumKeyEx(key.get(), 0, name, &length, nullptr, nullptr, nullptr));
    // Value "Text" (4 characters).
    length = c.nameCapacity - 1;
    std::uint8_t data[16];
    std::uint32_t dataSize = sizeof data;
    EXPECT_EQ(c.expected, RegEnumValue(key.get(), text, name, &length, nullptr, data, &dataSize));
    // The size needed is told even when the name is what does not fit, and
    // whether or not the data would: a caller grows its buffers from it.
    EXPECT_EQ(6u, dataSize) << c.nameCapacity;
    length = c.nameCapacity - 1;
    dataSize = 3;
    // A data capacity of 3 fails in both rounds, so the result here does not depend on the name.
    // The name length keeps the value that was passed in.
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValue(key.get(), text, name, &length, nullptr, data, &dataSize));
    EXPECT_EQ(6u, dataSize) << c.nameCapacity;
    EXPECT_EQ(c.nameCapacity - 1, length) << "the name's capacity stays as given";
  }
  char name[16];
  std::uint32_t length = sizeof name;
  std::uint8_t data[16];
  std::uint32_t dataSize = 5;
  // The name fits here, but 5 data bytes are one short of "hello" with its zero, so only the data
  // size needed is reported.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValue(key.get(), text, name, &length, nullptr, data, &dataSize));
  EXPECT_EQ(6u, dataSize);
  dataSize = 3;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValue(key.get(), bare, name, &length, nullptr, data, &dataSize));
  dataSize = 4;
  std::uint32_t type = 0;
  // With 4 bytes "Bare" fits, including the appended zero. The name length comes back as 4,
  // without the terminator.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValue(key.get(), bare, name, &length, &type, data, &dataSize));
  EXPECT_STREQ("Bare", name);
  EXPECT_EQ(4u, length);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(4u, dataSize);
  EXPECT_STREQ("abc", reinterpret_cast<const char*>(data));
  length = sizeof name;
  // The key holds only the two values "Text" and "Bare", so index 2 is past the end.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValue(key.get(), 2, name, &length, nullptr, nullptr, nullptr));
  char keyClass[4];
  std::uint32_t classLength = 5;  // "class" needs 6
  length = sizeof name;
  // The name fits but the class capacity does not, and that alone makes the call fail.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyEx(key.get(), 0, name, &length, keyClass, &classLength, nullptr));
}

TEST_F(RegistryTest, HandlesCarryTheirRights) {
  Key writer;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Rights\\Sub", &writer));
  ASSERT_EQ(ERROR_SUCCESS, SetText(writer.get(), "V", "v"));

  Key reader, queryOnly, writeOnly, child;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Rights", KEY_READ, reader.out()));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Rights\\Sub", KEY_QUERY_VALUE, queryOnly.out()));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, "Rights\\Sub", nullptr, KEY_WRITE, writeOnly.out()));

  // KEY_READ gives no right to set or delete values, to create new subkeys, or to delete subkeys
  // or trees.
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetText(reader.get(), "V", "x"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValue(reader.get(), "V"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, Create(reader.get(), "New", &child));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(reader.get(), "Sub"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(reader.get(), "Sub"));
  EXPECT_EQ(ERROR_SUCCESS, Create(reader.get(), "Sub", &child, KEY_READ));  // exists: an open

  char name[8];
  // KEY_QUERY_VALUE allows reading values but not enumerating subkeys.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKey(queryOnly.get(), 0, name, sizeof name));
  EXPECT_EQ("v", GetText(queryOnly.get(), "V"));
  // The write-only handle is refused a read with code 5, ERROR_ACCESS_DENIED, yet its write shows
  // through the query-only handle.
  EXPECT_EQ("<error 5>", GetText(writeOnly.get(), "V"));
  EXPECT_EQ(ERROR_SUCCESS, SetText(writeOnly.get(), "V", "w"));
  EXPECT_EQ("w", GetText(queryOnly.get(), "V"));
}

TEST_F(RegistryTest, LastWriteMovesOnlyWithChanges) {
  Key parent, key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Times", &parent));
  ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), "Key", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "V", "one"));

  struct Step {
    const char* what;
    std::function<void()> action;
    bool keyMoves;
    bool parentMoves;
  };
  const std::vector<Step> steps = {
      {"open, read and enumerate",
       [&] {
         Key again;
         ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Times\\Key", KEY_READ, again.out()));
         GetText(again.get(), "V");
         ValueNames(again.get());
         // Reading, enumerating, opening, and creating a key that already exists all leave the
         // last-write time where it was.
         SubkeyNames(parent.get());
         Key existing;
         ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), "Key", &existing));
       },
       false, false},
      {"set to the same", [&] { ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "V", "one")); }, false, false},
      {"set to something new", [&] { ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "V", "two")); }, true, false},
      {"new value", [&] { ASSERT_EQ(ERROR_SUCCESS, SetNumber(key.get(), "N", 1)); }, true, false},
      {"delete value", [&] { ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(key.get(), "N")); }, true, false},
      {"failed delete", [&] { ASSERT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key.get(), "N")); }, false, false},
      {"create subkey",
       [&] {
         Key sub;
         ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), "Sub", &sub));
       },
       true, false},
      {"change in subkey",
       [&] {
         Key sub;
         // "Sub" exists from the previous step, so this create only opens it. A value written
         // inside it moves the subkey's time but not its parent's.
         ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), "Sub", &sub));
         ASSERT_EQ(ERROR_SUCCESS, SetText(sub.get(), "X", "x"));
       },
       false, false},
      {"delete subkey", [&] { ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(key.get(), "Sub")); }, true, false},
  };
  // The parent's time never moves in these steps: changes to a key's own subkeys or values do not
  // reach the key above it.
  for (const Step& step : steps) {
    const FileTime keyBefore = LastWrite(key.get());
    const FileTime parentBefore = LastWrite(parent.get());
    step.action();
    EXPECT_EQ(step.keyMoves, !(LastWrite(key.get()) == keyBefore)) << step.what;
    EXPECT_EQ(step.parentMoves, !(LastWrite(parent.get()) == parentBefore)) << step.what;
    if (step.keyMoves) {
      // Where a step changes the key, the time must strictly grow, even when two steps follow each
      // other with no pause.
      EXPECT_GT(LastWrite(key.get()).ticks, keyBefore.ticks) << step.what;
    }
  }
  // The time is "now", in UTC file-time ticks.
  const FileTime now = FileTimeNow();
  const FileTime written = LastWrite(key.get());
  // File-time ticks are 100 ns, so 10,000,000 ticks is one second. The time may lie at most 1 s
  // after now and at most 600 s before it.
  EXPECT_LE(written.ticks, now.ticks + 10'000'000u);
  EXPECT_GE(written.ticks + 600ull * 10'000'000u, now.ticks);
  FileTime parentTime;
  char name[8];
  std::uint32_t length = sizeof name;
  // The last-write time reported while enumerating the parent equals the one read from the key
  // itself.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyEx(parent.get(), 0, name, &length, nullptr, nullptr, &parentTime));
  EXPECT_EQ(written, parentTime);
}

TEST_F(RegistryTest, FileTimesConvertToLocalCalendarFields) {
  // The zone is fixed to UTC so that the local calendar fields equal the UTC ones on any machine.
  testsupport::FixedTimeZone zone("UTC0");
  std::tm fields{};
  ASSERT_TRUE(FileTimeToLocalTm(FileTimeFromUnix(1236244023), &fields));  // 2009-03-05 09:07:03 UTC
  EXPECT_EQ(2009, fields.tm_year + 1900);
  // tm_mon counts from 0, so 2 means March.
  EXPECT_EQ(2, fields.tm_mon);
  EXPECT_EQ(5, fields.tm_mday);
  EXPECT_EQ(9, fields.tm_hour);
  EXPECT_EQ(7, fields.tm_min);
  EXPECT_EQ(3, fields.tm_sec);
  // Unix time 0 maps to 116444736000000000 ticks, the count of 100 ns intervals from 1601 to 1970.
  EXPECT_EQ(116444736000000000ull, FileTimeFromUnix(0).ticks);
}

TEST_F(RegistryTest, DeleteRules) {
  Key root;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Del\\Parent\\Child", &root));
  ASSERT_EQ(ERROR_SUCCESS, SetText(root.get(), "V", "v"));
  Key del;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Del", &del));

  // RegDeleteKey refuses a key that still has subkeys and removes nothing. The value in the
  // grandchild is still there afterwards.
  EXPECT_EQ(ERROR_KEY_HAS_CHILDREN, RegDeleteKey(del.get(), "Parent"));
  EXPECT_EQ("v", GetText(root.get(), "V"));  // nothing deleted
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKey(del.get(), "Parent\\Nobody"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKey(del.get(), "Nobody\\Child"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKey(del.get(), ""));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKey(del.get(), nullptr));
  // The name is a path relative to the handle and matches in any case. Once Child is gone, Parent
  // is empty and can be deleted.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(del.get(), "PARENT\\child"));  // relative path, any case
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(del.get(), "Parent"));
  Key gone;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, "Del\\Parent", KEY_READ, gone.out()));

  Key tree;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Del\\T\\A\\B", &tree));
  ASSERT_EQ(ERROR_SUCCESS, SetText(tree.get(), "V", "v"));
  tree.Reset();
  // RegDeleteTree removes T with every level below it and the values there.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(del.get(), "T"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(del.get(), "T", KEY_READ, gone.out()));
  ASSERT_EQ(ERROR_SUCCESS, Create(del.get(), "X\\Y", &tree));
  ASSERT_EQ(ERROR_SUCCESS, SetText(del.get(), "Top", "t"));
  // A null subkey empties the key itself, deleting all its subkeys and values. The key remains
  // usable, as the query below shows.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(del.get(), nullptr));  // empties the key itself
  std::uint32_t subkeys = 9, values = 9;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(del.get(), &subkeys, &values, nullptr));
  EXPECT_EQ(0u, subkeys);
  EXPECT_EQ(0u, values);
}

TEST_F(RegistryTest, HandlesOfADeletedKeyFailCleanly) {
  Key key, child;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Doomed\\Inner", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "V", "v"));
  char name[8];
  std::uint32_t length = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValue(key.get(), 0, name, &length, nullptr, nullptr, nullptr));
  // The tree is deleted while a handle to Inner is still open and has just been used.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, "Doomed"));

  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueEx(key.get(), "V", nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_KEY_DELETED, SetText(key.get(), "V", "again"));
  EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteValue(key.get(), "V"));
  length = sizeof name;
  EXPECT_EQ(ERROR_KEY_DELETED, RegEnumValue(key.get(), 0, name, &length, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_KEY_DELETED, RegEnumKey(key.get(), 0, name, sizeof name));
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_KEY_DELETED, Create(key.get(), "Child", &child));
  EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyEx(key.get(), nullptr, KEY_READ, child.out()));
  // Even a handle to a deleted key must still be closed, and closing it succeeds. Release keeps
  // Key from closing it a second time.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key.Release()));

  // A key made again under the same name is a new key; nothing came back.
  Key again;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Doomed\\Inner", &again));
  // The re-created key starts empty; the old value "V" did not come back.
  EXPECT_EQ("<error 2>", GetText(again.get(), "V"));
}

TEST_F(RegistryTest, InfoGivesCounts) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Info", &key));
  for (const char* name : {"a", "b"}) {
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, &child));
  }
  for (const char* name : {"x", "y", "z"}) ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), name, name));
  std::uint32_t subkeys = 0, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), &subkeys, &values, nullptr));
  EXPECT_EQ(2u, subkeys);
  EXPECT_EQ(3u, values);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(HKEY_CURRENT_USER, &subkeys, nullptr, nullptr));
  // The root holds only "Info", which is true only because every test starts from an empty hive.
  EXPECT_EQ(1u, subkeys);
}

TEST_F(RegistryTest, TransactionsLandWholeOrNotAtAll) {
#ifdef _WIN32
  GTEST_SKIP() << "RegTransaction on Windows serialises its work but cannot undo it (see Registry.h)";
#endif
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Import", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key.get(), "Kept", "before"));

  // When the work returns an error, that same status is passed back, and every change made inside
  // is undone.
  const LSTATUS failed = RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
    Key made;
    if (LSTATUS s = Create(HKEY_CURRENT_USER, "Import\\New", &made)) return s;
    if (LSTATUS s = SetText(key.get(), "Kept", "during")) return s;
    // Inside the work, reads already see the new data, before anything is committed.
    EXPECT_EQ("during", GetText(key.get(), "Kept"));  // the work sees its own writes
    return ERROR_INVALID_PARAMETER;
  });
  EXPECT_EQ(ERROR_INVALID_PARAMETER, failed);
  EXPECT_EQ("before", GetText(key.get(), "Kept"));
  Key probe;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, "Import\\New", KEY_READ, probe.out()));

  const LSTATUS done = RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
    Key made;
    if (LSTATUS s = Create(HKEY_CURRENT_USER, "Import\\New", &made)) return s;
    // A nested transaction that fails is undone alone; the outer one goes on.
    EXPECT_EQ(ERROR_MORE_DATA, RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
                SetText(key.get(), "Nested", "x");
                return ERROR_MORE_DATA;
              }));
    return SetText(key.get(), "Kept", "after");
  });
  EXPECT_EQ(ERROR_SUCCESS, done);
  EXPECT_EQ("after", GetText(key.get(), "Kept"));
  EXPECT_EQ("<error 2>", GetText(key.get(), "Nested"));
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Import\\New", KEY_READ, probe.out()));
}

TEST_F(RegistryTest, ThreadsShareTheStore) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the threads never write the same element.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRounds; ++i) {
        Key own, shared;
        // Each thread works in its own key: T0 to T3 under the shared parent "Threads".
        const std::string path = "Threads\\T" + std::to_string(t);
        if (Create(HKEY_CURRENT_USER, path.c_str(), &own) != ERROR_SUCCESS) ++failures[t];
        // Each round adds a new value V0 to V199, so every key ends with 200 such values.
        if (SetText(own.get(), ("V" + std::to_string(i)).c_str(), "x") != ERROR_SUCCESS) ++failures[t];
        // Everyone enumerates the shared parent while the others change it.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Threads", KEY_READ, shared.out()) != ERROR_SUCCESS) ++failures[t];
        char name[16];
        for (std::uint32_t k = 0; RegEnumKey(shared.get(), k, name, sizeof name) == ERROR_SUCCESS; ++k) {
          // A name that does not start with 'T' would mean the enumeration returned a torn or
          // wrong entry while others were changing the parent.
          if (name[0] != 'T') ++failures[t];
        }
        // Every 20th round, 10 times per thread, the same "Tx" value is written inside a
        // transaction.
        if (i % 20 == 0 && RegTransaction(HKEY_CURRENT_USER, [&] { return SetText(own.get(), "Tx", "y"); }) !=
                               ERROR_SUCCESS) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, failures[t]) << t;
    Key own;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, ("Threads\\T" + std::to_string(t)).c_str(),
                                          KEY_READ, own.out()));
    std::uint32_t values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(own.get(), nullptr, &values, nullptr));
    // 200 values V0 to V199 plus "Tx" make 201.
    EXPECT_EQ(static_cast<std::uint32_t>(kRounds + 1), values);
  }
}

TEST_F(RegistryTest, ClosingAHandleTwiceOrAStrangeOneTouchesNothing) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Closed", &key));
  // Release takes the handle out of Key so that Key does not close it again at the end of scope.
  HKEY handle = key.Release();
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(handle));
  // A second close must not free the handle again (the sanitize build would
  // report a double free); a use after the close is refused the same way.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(handle));
  std::uint32_t values = 0;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryInfoKey(handle, nullptr, &values, nullptr));
  // An address that never was a handle.
  alignas(16) unsigned char stranger[64] = {};
  // A zeroed buffer that was never returned as a handle is refused, not closed.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(stranger)));
  // Handles opened afterwards work as usual.
  Key again;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Closed", KEY_READ, again.out()));
  // A fresh handle to the same key works normally after the refused calls.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKey(again.get(), nullptr, &values, nullptr));
}

TEST_F(RegistryTest, BadArgumentsFailWithoutHarm) {
  Key key;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyEx(nullptr, "A", KEY_READ, key.out()));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));
  // Closing the predefined root succeeds, and the root stays usable for the create that follows.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Args", &key));
  const std::string longName(256, 'v');
  // Value names have the same 255-character limit as key names: 256 is refused, 255 is accepted.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetText(key.get(), longName.c_str(), "x"));
  EXPECT_EQ(ERROR_SUCCESS, SetText(key.get(), longName.substr(1).c_str(), "x"));
  std::uint8_t data[4];
  // A data buffer without a size pointer is refused, because the call would not know its capacity.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueEx(key.get(), "x", nullptr, data, nullptr));
  // A null name buffer is refused even with a nonzero capacity.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKey(key.get(), 0, nullptr, 10));
}

}  // namespace

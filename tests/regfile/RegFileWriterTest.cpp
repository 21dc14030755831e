// The .reg writer on its own: the text it writes, and that the reader gets
// back exactly what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegFileTestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

using regfile::RegKeyBlock;
using regfile::RegKeyName;
using regfile::RegOperation;
using regfile::RegRoot;
using regfile::RegValue;

// The characters as bytes, with no terminator added.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A REG_SZ value with one zero appended after the text, the form the quoted cases below use.
RegValue Text(std::string name, std::string_view text) {
  std::vector<std::uint8_t> data = Bytes(text);
  data.push_back(0);
  return {std::move(name), platform::REG_SZ, data};
}

// A refused write fails the current test through EXPECT_TRUE and returns whatever text was
// produced.
std::string Write(const std::vector<RegKeyBlock>& blocks) {
  std::string text, error;
  EXPECT_TRUE(regfile::WriteRegFile(blocks, &text, &error)) << error;
  return text;
}

TEST(Writer, WritesEachValueKindAsRegeditDoes) {
  std::vector<std::uint8_t> blob;
  for (std::uint8_t i = 0; i < 32; ++i) blob.push_back(i);
  const std::vector<RegKeyBlock> blocks = {
      {{RegRoot::kCurrentUser, "Software\\Trabeq"},
       {Text("", "default"), Text("Path", "C:\\dir \"x\""), {"Count", platform::REG_DWORD, {0x1f, 0, 0, 0}},
        {"Blob", platform::REG_BINARY, blob}, {"Expand", platform::REG_EXPAND_SZ, {0x41, 0}},
        {"Empty", platform::REG_BINARY, {}}}},
      {{RegRoot::kCurrentUser, "Software\\Trabeq\\Sub"}, {}},
      {{RegRoot::kLocalMachine, ""}, {}}};
  // The empty name prints as @, backslash and quote are escaped, and a dword is eight lower-case
  // digits. REG_EXPAND_SZ is hex(2), and an empty binary ends at 'hex:'. A key with no values and
  // a root with an empty path still get their line, and every key block ends in a blank line. The
  // 32-byte blob breaks after 21 bytes, and its continuation line starts with two spaces.
  EXPECT_EQ(Write(blocks),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Trabeq]\n"
            "@=\"default\"\n"
            "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"
            "\"Count\"=dword:0000001f\n"
            "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
            "  16,17,18,19,1a,1b,1c,1d,1e,1f\n"
            "\"Expand\"=hex(2):41,00\n"
            "\"Empty\"=hex:\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Trabeq\\Sub]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE]\n"
            "\n");
}

// One value alone under HKEY_CURRENT_USER\A, and the single line it must become.
struct ValueCase {
  const char* what;
  RegValue value;
  std::string line;
};

class WriterValueForm : public testing::TestWithParam<ValueCase> {};

// Text that a quoted string cannot carry byte for byte goes out as hex(1).
TEST_P(WriterValueForm, KeepsEveryByte) {
  const ValueCase& row = GetParam();
  const std::string text = Write({{{RegRoot::kCurrentUser, "A"}, {row.value}}});
  const std::string prefix = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n";
  EXPECT_EQ(text, prefix + row.line + "\n\n") << row.what;
}

// Text stays quoted when its data is UTF-8 ending in one zero, with no other zero, CR or LF; each
// other text case below goes out as hex(1), even with no data. A three-byte dword is hex(4), and
// names are escaped like data, with '@' kept in quotes.
INSTANTIATE_TEST_SUITE_P(
    Values, WriterValueForm,
    testing::Values(ValueCase{"plain text", Text("v", "ok"), "\"v\"=\"ok\""},
                    ValueCase{"UTF-8 text", Text("v", "caf\xC3\xA9"), "\"v\"=\"caf\xC3\xA9\""},
                    ValueCase{"empty text", Text("v", ""), "\"v\"=\"\""},
                    ValueCase{"no data at all", {"v", platform::REG_SZ, {}}, "\"v\"=hex(1):"},
                    ValueCase{"no terminator", {"v", platform::REG_SZ, Bytes("ab")}, "\"v\"=hex(1):61,62"},
                    ValueCase{"zero inside", {"v", platform::REG_SZ, Bytes(std::string("a\0b\0", 4))},
                              "\"v\"=hex(1):61,00,62,00"},
                    ValueCase{"two terminators", {"v", platform::REG_SZ, Bytes(std::string("a\0\0", 3))},
                              "\"v\"=hex(1):61,00,00"},
                    ValueCase{"line break", Text("v", "a\nb"), "\"v\"=hex(1):61,0a,62,00"},
                    ValueCase{"carriage return", Text("v", "a\r"), "\"v\"=hex(1):61,0d,00"},
                    ValueCase{"not UTF-8", Text("v", "\xFF"), "\"v\"=hex(1):ff,00"},
                    ValueCase{"short dword", {"v", platform::REG_DWORD, {1, 2, 3}}, "\"v\"=hex(4):01,02,03"},
                    ValueCase{"type beyond the known ones", {"v", 0xffffffffu, {0xab}}, "\"v\"=hex(ffffffff):ab"},
                    ValueCase{"name with quotes and backslashes", Text("a\"\\b", "x"), "\"a\\\"\\\\b\"=\"x\""},
                    ValueCase{"value named @", Text("@", "x"), "\"@\"=\"x\""}));

TEST(Writer, RefusesNamesThatNoLineCanCarry) {
  std::string text, error;
  // A key name holding LF and a value name holding CR are both refused, since one .reg line cannot
  // carry them; the error names the line break.
  EXPECT_FALSE(regfile::WriteRegFile({{{RegRoot::kCurrentUser, "A\nB"}, {}}}, &text, &error));
  EXPECT_NE(error.find("line break"), std::string::npos);
  EXPECT_FALSE(regfile::WriteRegFile({{{RegRoot::kCurrentUser, "A"}, {Text("x\ry", "")}}}, &text, &error));
  EXPECT_NE(error.find("line break"), std::string::npos);
}

TEST(Writer, FoldedLinesStayNearEightyColumns) {
  std::vector<std::uint8_t> data(300, 0xab);
  // 300 bytes of type 7: after 21 on the first line, 279 remain, and at 25 a line that makes 12
  // more lines, so 12 lines end in a backslash. The first line is 11 characters of name and
  // 'hex:', plus 63, plus the backslash, 75 in all; a continuation is 2 + 75 + 1 = 78.
  const std::string text = Write({{{RegRoot::kCurrentUser, "A"}, {{"Data", 7, data}}}});
  std::size_t start = text.find("\"Data\"");
  int continuations = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // The blank line after the value ends the scan.
    if (line.empty()) break;
    EXPECT_LE(line.size(), 80u) << line;
    // Only lines after a backslash-ended line must be indented by two spaces.
    if (continuations > 0) {
      EXPECT_EQ(line.substr(0, 2), "  ");
    }
    if (line.back() == '\\') ++continuations;
    start = end + 1;
  }
  EXPECT_EQ(continuations, 12);  // 21 bytes on the first line, 25 on each further one
}

// Whatever the writer writes, the reader reads back as the same keys and values.
TEST(Writer, ReaderGetsBackExactlyWhatWasWritten) {
  std::vector<std::uint8_t> everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<std::uint8_t>(i));
  // Covers quotes and backslashes in names and data, UTF-8 names, all 256 byte values, text with
  // no terminator, a REG_MULTI_SZ, an empty REG_NONE, a 255-character name of type 11, and key
  // names with brackets and spaces.
  const std::vector<RegKeyBlock> blocks = {
      {{RegRoot::kLocalMachine, "Software\\Trabeq\\OLMIRA"},
       {Text("", "default"), Text("Quote\"Back\\slash", "\"\\\\\""), Text("Caf\xC3\xA9", "\xE2\x82\xAC"),
        {"Number", platform::REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {"Every byte", platform::REG_BINARY, everyByte},
        {"Unterminated", platform::REG_SZ, Bytes("abc")},
        {"Multi", platform::REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5))},
        {"None", platform::REG_NONE, {}},
        {std::string(255, 'n'), 11, {1, 2, 3, 4, 5, 6, 7, 8}}}},
      {{RegRoot::kLocalMachine, "Software\\Trabeq\\OLMIRA\\a]b [c]"}, {Text("]", "[")}},
      {{RegRoot::kCurrentUser, "Software\\ spaced "}, {}}};
  const std::string text = Write(blocks);

  // The reader should give one create-key per block, followed by one set-value per value, with the
  // line left at 0.
  std::vector<RegOperation> expected;
  for (const RegKeyBlock& block : blocks) {
    expected.push_back({RegOperation::Kind::kCreateKey, block.key, {}, 0});
    for (const RegValue& value : block.values) {
      expected.push_back({RegOperation::Kind::kSetValue, block.key, value, 0});
    }
  }
  std::vector<RegOperation> operations;
  regfile::RegFileError error;
  ASSERT_TRUE(regfile::ParseRegFile(text, &operations, &error)) << error.line << ": " << error.reason << "\n" << text;
  // The reader fills in source lines, which the expected list leaves at 0.
  for (RegOperation& operation : operations) operation.line = 0;
  ASSERT_EQ(operations.size(), expected.size());
  // Readable lines first, so a mismatch shows which operation differs; then the operations are
  // compared whole.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(regfiletest::Describe(operations[i]), regfiletest::Describe(expected[i]));
  }
  EXPECT_EQ(operations, expected);
}

}  // namespace

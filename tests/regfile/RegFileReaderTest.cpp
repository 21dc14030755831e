// The .reg reader on its own: what each kind of line becomes, and how a
// malformed file is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RegFileTestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

using regfile::ParseRegFile;
using regfile::RegFileError;
using regfile::RegOperation;
using regfiletest::Describe;
using regfiletest::ToUtf16;

// Feeds the file in pieces of `size` bytes, as a file read in blocks arrives:
// a line end, a character or a byte order mark may be cut anywhere.
bool ParseInPieces(const std::string& file, std::size_t size, std::vector<RegOperation>* operations,
                   RegFileError* error) {
  // Cleared because callers reuse one vector across piece sizes; the sink appends each completed
  // operation and returns true.
  operations->clear();
  regfile::RegFileReader reader([operations](RegOperation&& operation) {
    operations->push_back(std::move(operation));
    return true;
  });
  // Pieces start at 0, size, 2*size and so on, and substr clamps the last one, so a 7-byte file in
  // pieces of 3 goes in as 3, 3 and 1 bytes.
  for (std::size_t at = 0; at < file.size(); at += size) {
    // The first refused piece ends the run with error already filled in, and Finish is not called.
    if (!reader.Feed(std::string_view(file).substr(at, size), error)) return false;
  }
  // Finish reports what only the end of the input shows, such as a continuation line that never
  // arrives or a last line without its line end.
  return reader.Finish(error);
}

// Describe of each operation, in order, so a failed comparison shows readable lines.
std::vector<std::string> DescribeAll(const std::vector<RegOperation>& operations) {
  std::vector<std::string> lines;
  for (const RegOperation& operation : operations) lines.push_back(Describe(operation));
  return lines;
}

// One accepted file: what names the case, file is the whole text, and expected holds the Describe
// line of each operation in order.
struct GoodCase {
  const char* what;
  std::string file;
  std::vector<std::string> expected;
};

class ReaderAccepts : public testing::TestWithParam<GoodCase> {};

TEST_P(ReaderAccepts, EachKindOfLine) {
  const GoodCase& row = GetParam();
  std::vector<RegOperation> operations;
  RegFileError error;
  // Parsed whole first, then in pieces of 1, 2, 3 and 5 bytes, and every run must give the same
  // list; pieces of 1 cut each CR LF pair and each byte of the byte order mark.
  ASSERT_TRUE(ParseRegFile(row.file, &operations, &error)) << "line " << error.line << ": " << error.reason;
  EXPECT_EQ(DescribeAll(operations), row.expected);
  for (const std::size_t size : {1, 2, 3, 5}) {
    ASSERT_TRUE(ParseInPieces(row.file, size, &operations, &error)) << size << ": " << error.reason;
    EXPECT_EQ(DescribeAll(operations), row.expected) << "in pieces of " << size;
  }
}

const std::string kV5 = "Windows Registry Editor Version 5.00\n\n";

// Expected lines use Describe's form. The type is printed in decimal: 1 for quoted text, 4 for
// dword, 3 for plain hex:, and n for hex(n), so hex(b) reads 11 and hex(ffffffff) reads
// 4294967295. Bytes appear as stored: quoted text gains a zero terminator, dword:0000001F becomes
// 1f,00,00,00 low byte first, and a single hex digit 7 reads as 07. A backslash before anything
// but a quote or backslash is kept as is, and doubled or trailing separators in key paths are
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReaderAccepts,
    testing::Values(
        GoodCase{"header only", "Windows Registry Editor Version 5.00\r\n", {}},
        GoodCase{"REGEDIT4 with text",
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Trabeq]\n\"Name\"=\"Olmira\"\n",
                 {"key HKLM\\Software\\Trabeq", "set HKLM\\Software\\Trabeq \"Name\" 1: 4f,6c,6d,69,72,61,00"}},
        GoodCase{"default value and empty text",
                 kV5 + "[HKCU\\A]\n@=\"d\"\n\"e\"=\"\"\n",
                 {"key HKCU\\A", "set HKCU\\A @ 1: 64,00", "set HKCU\\A \"e\" 1: 00"}},
        GoodCase{"dword, any case, short",
                 kV5 + "[HKCU\\A]\n\"x\"=dword:0000001F\n\"y\"=DWORD:1\n\"z\"=dword:ffffffff\n",
                 {"key HKCU\\A", "set HKCU\\A \"x\" 4: 1f,00,00,00", "set HKCU\\A \"y\" 4: 01,00,00,00",
                  "set HKCU\\A \"z\" 4: ff,ff,ff,ff"}},
        GoodCase{"hex kinds",
                 kV5 + "[HKCU\\A]\n\"b\"=hex:00,Ff,7\n\"e\"=hex:\n\"x\"=hex(2):41,00\n\"q\"=hex(b):01,00,00,00,00,00,00,00\n"
                       "\"n\"=hex(0):\n\"big\"=hex(ffffffff):aa\n",
                 {"key HKCU\\A", "set HKCU\\A \"b\" 3: 00,ff,07", "set HKCU\\A \"e\" 3:", "set HKCU\\A \"x\" 2: 41,00",
                  "set HKCU\\A \"q\" 11: 01,00,00,00,00,00,00,00", "set HKCU\\A \"n\" 0:",
                  "set HKCU\\A \"big\" 4294967295: aa"}},
        GoodCase{"continuation lines",
                 kV5 + "[HKCU\\A]\n\"b\"=hex:01,02,\\\n  03,04,\\\r\n\t05\n\"c\"=hex:\\\n  0a\n\"d\"=dword:2\n",
                 {"key HKCU\\A", "set HKCU\\A \"b\" 3: 01,02,03,04,05", "set HKCU\\A \"c\" 3: 0a",
                  "set HKCU\\A \"d\" 4: 02,00,00,00"}},
        GoodCase{"deletions",
                 kV5 + "[-HKEY_CURRENT_USER\\Gone\\Deep]\n[HKCU\\A]\n\"x\"=-\n@=-\n",
                 {"delete-key HKCU\\Gone\\Deep", "key HKCU\\A", "delete HKCU\\A \"x\"", "delete HKCU\\A @"}},
        GoodCase{"escapes",
                 kV5 + "[HKCU\\A]\n\"q\\\"n\\\\\"=\"say \\\"hi\\\" C:\\\\dir\"\n\"lone\"=\"C:\\Program Files\\new\"\n",
                 {"key HKCU\\A", "set HKCU\\A \"q\"n\\\" 1: " + regfiletest::HexOf("say \"hi\" C:\\dir", true),
                  "set HKCU\\A \"lone\" 1: " + regfiletest::HexOf("C:\\Program Files\\new", true)}},
        GoodCase{"comments, blanks, CR LF, indentation, blanks around '='",
                 "Windows Registry Editor Version 5.00\r\n\r\n; a comment\r\n  [HKCU\\A]  \r\n  \"a\" = \"b\"  \r\n\r\n",
                 {"key HKCU\\A", "set HKCU\\A \"a\" 1: 62,00"}},
        GoodCase{"root names in any case, doubled and trailing separators",
                 kV5 + "[hklm\\X\\\\Y\\]\n[Hkey_Current_User]\n@=\"root\"\n",
                 {"key HKLM\\X\\Y", "key HKCU", "set HKCU @ 1: 72,6f,6f,74,00"}},
        GoodCase{"a key name holding brackets",
                 kV5 + "[HKCU\\a]b[c]]\n\"v\"=\"]\"\n",
                 {"key HKCU\\a]b[c]", "set HKCU\\a]b[c] \"v\" 1: 5d,00"}},
        GoodCase{"UTF-8 with its byte order mark",
                 "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKCU\\Caf\xC3\xA9]\n\"\xE2\x82\xAC\"=\"x\"\n",
                 {"key HKCU\\Caf\xC3\xA9", "set HKCU\\Caf\xC3\xA9 \"\xE2\x82\xAC\" 1: 78,00"}}));

TEST(Reader, Utf16FileReadsAsItsUtf8Twin) {
  // Accents, a character beyond the basic plane (a surrogate pair), CR LF ends.
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Caf\xC3\xA9]\r\n"
      "\"\xF0\x9F\x98\x80\"=\"\xE2\x82\xAC 5\"\r\n\"b\"=hex:01,\\\r\n  02\r\n";
  std::vector<RegOperation> fromUtf8, fromUtf16;
  RegFileError error;
  // The same text twice, once as UTF-8 and once as UTF-16LE with its mark; the operations, names
  // and data included, must be equal.
  ASSERT_TRUE(ParseRegFile(utf8, &fromUtf8, &error)) << error.reason;
  ASSERT_TRUE(ParseRegFile(ToUtf16(utf8), &fromUtf16, &error)) << error.line << ": " << error.reason;
  EXPECT_EQ(fromUtf16, fromUtf8);
  // Three operations: the key, the text value, and the hex value whose bytes run over a
  // continuation line.
  ASSERT_EQ(fromUtf16.size(), 3u);
  // The name beyond the basic plane comes back as one four-byte UTF-8 character, so the surrogate
  // pair was joined.
  EXPECT_EQ(fromUtf16[1].value.name, "\xF0\x9F\x98\x80");
  for (const std::size_t size : {1, 3, 7}) {  // code units and surrogate pairs cut between pieces
    ASSERT_TRUE(ParseInPieces(ToUtf16(utf8), size, &fromUtf16, &error)) << size << ": " << error.reason;
    EXPECT_EQ(fromUtf16, fromUtf8) << "in pieces of " << size;
  }
}

TEST(Reader, OperationsCarryTheLineWhereTheyStart) {
  const std::string file = kV5 + "[HKCU\\A]\n\"b\"=hex:01,\\\n  02\n\"c\"=dword:1\n";
  std::vector<RegOperation> operations;
  RegFileError error;
  ASSERT_TRUE(ParseRegFile(file, &operations, &error));
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[0].line, 3);
  EXPECT_EQ(operations[1].line, 4);
  EXPECT_EQ(operations[2].line, 6);
}

// One refused file, with the line and the exact reason the error must carry.
struct BadCase {
  const char* what;
  std::string file;
  int line;
  std::string reason;
};

class ReaderRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(ReaderRefuses, WithLineAndReason) {
  const BadCase& row = GetParam();
  std::vector<RegOperation> operations;
  RegFileError error;
  ASSERT_FALSE(ParseRegFile(row.file, &operations, &error)) << row.what;
  EXPECT_EQ(error.line, row.line) << row.what;
  EXPECT_EQ(error.reason, row.reason) << row.what;
  for (const std::size_t size : {1, 2, 3, 5}) {
    // Reset before each pieced run so the whole-file error cannot satisfy the checks on its own.
    error = {};
    ASSERT_FALSE(ParseInPieces(row.file, size, &operations, &error)) << row.what;
    EXPECT_EQ(error.line, row.line) << row.what << " in pieces of " << size;
    EXPECT_EQ(error.reason, row.reason) << row.what << " in pieces of " << size;
  }
}

const std::string kNotRegistry =
    "not a registry file (the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\")";
const std::string kKey = kV5 + "[HKCU\\A]\n";  // lines 1 to 3

INSTANTIATE_TEST_SUITE_P(
    Malformed, ReaderRefuses,
    testing::Values(
        BadCase{"empty file", "", 1, kNotRegistry},
        BadCase{"other header", "Windows Registry Editor Version 4.00\n[HKCU\\A]\n", 1, kNotRegistry},
        BadCase{"header not on the first line", "\nREGEDIT4\n", 1, kNotRegistry},
        BadCase{"unterminated data", kKey + "\"a\"=\"b\n", 4, "unterminated string"},
        BadCase{"escaped closing quote", kKey + "\"a\"=\"C:\\\"\n", 4, "unterminated string"},
        BadCase{"unterminated name", kKey + "\"a\"=\"b\"\n\"c\n", 5, "unterminated string"},
        BadCase{"value before any key", kV5 + "\"a\"=\"b\"\n", 3, "value outside of a key"},
        BadCase{"value under a deleted key", kV5 + "[-HKCU\\A]\n\"a\"=\"b\"\n", 4, "value under a deleted key"},
        BadCase{"unknown root", kV5 + "[HKEY_CLASSES_ROOT\\x]\n", 3, "unknown root key 'HKEY_CLASSES_ROOT'"},
        BadCase{"no root at all", kV5 + "[Software\\x]\n", 3, "unknown root key 'Software'"},
        BadCase{"missing bracket", kV5 + "[HKCU\\A\n", 3, "missing ']' after the key name"},
        BadCase{"text after the key", kV5 + "[HKCU\\A] x\n", 3, "unexpected text after the key name"},
        BadCase{"empty key", kV5 + "[]\n", 3, "empty key name"},
        BadCase{"deleting a root", kV5 + "[-HKEY_LOCAL_MACHINE\\]\n", 3, "cannot delete a root key"},
        BadCase{"dword too long", kKey + "\"a\"=dword:100000000\n", 4, "dword value out of range"},
        BadCase{"dword not hex", kKey + "\"a\"=dword:12g\n", 4, "bad dword value"},
        BadCase{"dword empty", kKey + "\"a\"=dword:\n", 4, "bad dword value"},
        BadCase{"bad hex byte", kKey + "\"a\"=hex:01,zz\n", 4, "bad hex byte"},
        BadCase{"three hex digits", kKey + "\"a\"=hex:012\n", 4, "bad hex byte"},
        BadCase{"bad byte on a continuation line", kKey + "\"a\"=hex:01,\\\n  02,\\\n  0x\n", 6,
                "expected ',' between hex bytes"},
        BadCase{"continuation at the end", kKey + "\"a\"=hex:01,\\\n", 4,
                "continuation line missing at the end of the file"},
        BadCase{"bad hex type", kKey + "\"a\"=hex(zz):00\n", 4, "bad value type in hex(...)"},
        BadCase{"hex type without colon", kKey + "\"a\"=hex(2)00\n", 4, "expected ':' after hex(...)"},
        BadCase{"hex type too large", kKey + "\"a\"=hex(100000000):00\n", 4, "value type out of range"},
        BadCase{"unknown type", kKey + "\"a\"=str(2):\"x\"\n", 4, "unknown value type"},
        BadCase{"missing equals", kKey + "\"a\" \"b\"\n", 4, "expected '=' after the value name"},
        BadCase{"text after a value", kKey + "\"a\"=\"b\" c\n", 4, "unexpected text after the value"},
        BadCase{"text after a deletion", kKey + "\"a\"=-1\n", 4, "unexpected text after the value"},
        BadCase{"stray line", kKey + "a=b\n", 4, "expected a [key] or a \"name\"=value line"},
        BadCase{"key name of 256 characters", kV5 + "[HKCU\\" + std::string(256, 'k') + "]\n", 3, "key name too long"},
        BadCase{"key path of 261 characters", kV5 + "[HKCU\\" + std::string(200, 'k') + "\\" + std::string(60, 'k') + "]\n",
                3, "key name too long"},
        BadCase{"value name of 256 characters", kKey + "\"" + std::string(256, 'v') + "\"=\"\"\n", 4,
                "value name too long"},
        BadCase{"zero byte (UTF-16 without its mark)", kKey + std::string("\"a\"=\"b\0\"\n", 9), 4,
                "zero character in the text"},
        BadCase{"UTF-16 lone surrogate", ToUtf16(kKey) + std::string("\x00\xD8\n\x00", 4), 4, "invalid UTF-16 text"},
        BadCase{"UTF-16 odd length", ToUtf16(kKey) + "\n", 4, "invalid UTF-16 text (odd number of bytes)"},
        BadCase{"UTF-16 big-endian", "\xFE\xFF", 1, "UTF-16 big-endian files are not supported"}));

// The limits are inclusive: a 255-character key name, a 255-character value name and a key path of
// 200+1+59 = 260 characters are all accepted, while one more than each is refused above.
TEST(Reader, LengthLimitsAreInclusive) {
  const std::string file = kV5 + "[HKCU\\" + std::string(255, 'k') + "]\n\"" + std::string(255, 'v') + "\"=\"\"\n[HKCU\\" +
                           std::string(200, 'k') + "\\" + std::string(59, 'k') + "]\n";
  std::vector<RegOperation> operations;
  RegFileError error;
  EXPECT_TRUE(ParseRegFile(file, &operations, &error)) << error.line << ": " << error.reason;
}

}  // namespace

// The platform's reader of version resources: queries on real files, files
// without a version, and damaged images (in memory).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/VersionInfo.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "Platform/linux/VersionInfoInternal.h"
#endif
#include "TestSupport.h"
#include "VersionFixtures.h"

namespace {

#ifndef _WIN32
using platform::versioninfo::BuildVersionBlock;
using platform::versioninfo::ReadVersionBlock;
#endif
using versiontest::FixturePath;
using versiontest::ReadFixture;
using Bytes = std::vector<std::uint8_t>;

// The block of a file, read through the public functions.
Bytes LoadBlock(const std::string& path) {
  // The handle starts at 1 so that the expectation below proves GetFileVersionInfoSize sets it to
  // zero rather than leaving it as it was.
  std::uint32_t handle = 1;
  const std::uint32_t size = platform::GetFileVersionInfoSize(path.c_str(), &handle);
  EXPECT_EQ(handle, 0U);
  // A size of zero means the file has no readable version; the empty vector makes each caller's
  // ASSERT_FALSE(block.empty()) fail with the file named.
  if (size == 0) return {};
  Bytes block(size);
  // The handle read back, zero, is passed on unchanged, and the buffer is exactly the size that
  // was reported, so no slack hides an overrun.
  EXPECT_TRUE(platform::GetFileVersionInfo(path.c_str(), handle, size, block.data()));
  return block;
}

// The answer to a query: "-" when not found, else the bytes (a text without its zero).
std::string Query(const Bytes& block, const char* path) {
  const void* value = nullptr;
  std::uint32_t length = 0;
  // A failed query becomes "-", so a text whose value is "-" could not be told from one not found;
  // no fixture holds such a value.
  if (!platform::VerQueryValue(block.data(), path, &value, &length)) return "-";
  const auto* bytes = static_cast<const char*>(value);
  // Only answers under StringFileInfo are texts, and their length counts the final zero: "1, 0, 0,
  // 1" comes back with length 11 and is returned as 10 characters. Other answers, such as the
  // Translation table, are raw bytes and are returned whole.
  if (std::string_view(path).find("StringFileInfo") != std::string_view::npos) {
    // Even the empty entry must answer with length 1, for its zero.
    EXPECT_GT(length, 0U);
    EXPECT_EQ(bytes[length - 1], '\0') << path;
    return std::string(bytes, length - 1);
  }
  return std::string(bytes, length);
}

// Builds a string from byte values so binary answers, such as a Translation table, compare
// directly with what Query returns.
std::string Raw(std::initializer_list<std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(VersionInfo, AnswersQueriesOnAProgram) {
  const Bytes block = LoadBlock(FixturePath("app64.exe"));
  ASSERT_FALSE(block.empty());
  struct Case {
    const char* query;
    std::string expected;
  };
  // The Translation bytes 09 04 B0 04 are two little-endian words, 0x0409 and 0x04B0; written as
  // hex they give the key 040904b0 of the string table the other queries use.
  const Case cases[] = {
      {"\\VarFileInfo\\Translation", Raw({0x09, 0x04, 0xB0, 0x04})},
      {"\\StringFileInfo\\040904b0\\ProductVersion", "1, 0, 0, 1"},
      {"\\StringFileInfo\\040904b0\\CompanyName", "Trabeq"},
      {"\\StringFileInfo\\040904b0\\Comments", "Gr\u00fc\u00dfe \u2013 \U0001F600 ok"},
      {"\\StringFileInfo\\040904b0\\Empty", ""},
      // Keys and names match without regard to case; extra backslashes act as one.
      {"\\StringFileInfo\\040904B0\\productversion", "1, 0, 0, 1"},
      {"\\varfileinfo\\TRANSLATION", Raw({0x09, 0x04, 0xB0, 0x04})},
      {"StringFileInfo\\040904b0\\ProductVersion", "1, 0, 0, 1"},
      {"\\\\StringFileInfo\\040904b0\\ProductVersion\\", "1, 0, 0, 1"},
      // Not there.
      {"\\StringFileInfo\\040904b0\\Missing", "-"},
      {"\\StringFileInfo\\040704e4\\ProductVersion", "-"},
      {"\\StringFileInfo\\040904b0", "-"},
      {"\\StringFileInfo\\040904b0\\ProductVersion\\More", "-"},
      {"\\StringFileInfo\\040904b0\\ProductVersio", "-"},
      {"\\", "-"},
      {"", "-"},
      {"\\VarFileInfo", "-"},
  };
  // Each case streams its query with a failure so the failing path is named.
  for (const Case& c : cases) EXPECT_EQ(Query(block, c.query), c.expected) << c.query;
}

TEST(VersionInfo, KeepsEveryTranslationAndTable) {
  struct Case {
    const char* file;
    const char* query;
    std::string expected;
  };
  // german.exe carries two translation pairs, so its table is eight bytes in file order, and each
  // pair has its own string table, both of which must stay readable.
  const Case cases[] = {
      {"german.exe", "\\VarFileInfo\\Translation", Raw({0x07, 0x04, 0xE4, 0x04, 0x09, 0x04, 0xB0, 0x04})},
      {"german.exe", "\\StringFileInfo\\040704e4\\ProductVersion", "2, 5, 0, 0"},
      {"german.exe", "\\StringFileInfo\\040704e4\\FileDescription", "Olmira Pr\u00fcfprogramm"},
      {"german.exe", "\\StringFileInfo\\040904b0\\ProductVersion", "9.9.9.9"},
      {"multi.exe", "\\StringFileInfo\\040c04e4\\ProductVersion", "4.0.0.1 fr"},
      {"multi.exe", "\\StringFileInfo\\040904b0\\ProductVersion", "4.0.0.3 en"},
      {"upper.exe", "\\StringFileInfo\\040904b0\\ProductVersion", "6.0"},
      {"app32.exe", "\\StringFileInfo\\040904b0\\ProductVersion", "5.1.0.12"},
      {"lib32.dll", "\\StringFileInfo\\040904b0\\ProductVersion", "3.2.1.0"},
      {"lib64.dll", "\\StringFileInfo\\040904b0\\ProductVersion", "3.2.1.0"},
      // A table without entries exists but is empty; a resource without one has none.
      {"emptytrans.exe", "\\VarFileInfo\\Translation", ""},
      {"novarinfo.exe", "\\VarFileInfo\\Translation", "-"},
      {"novarinfo.exe", "\\StringFileInfo\\040904b0\\ProductVersion", "7.0"},
  };
  // Each case loads its file again, so one case's block never answers another case's query.
  for (const Case& c : cases) {
    const Bytes block = LoadBlock(FixturePath(c.file));
    ASSERT_FALSE(block.empty()) << c.file;
    EXPECT_EQ(Query(block, c.query), c.expected) << c.file << " " << c.query;
  }
}

// The product name of the one string table of a file's block (each language
// of the fixtures has one, named after its language).
std::string ChosenProductName(const std::string& fixture) {
  const Bytes block = LoadBlock(FixturePath(fixture));
  const std::string translation = Query(block, "\\VarFileInfo\\Translation");
  // Fewer than four bytes means there is no Translation value or an empty one, and no table key
  // can be formed; only the first pair is used.
  if (translation.size() < 4) return "-";
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(translation[i]); };
  char path[64];
  // The key is rebuilt from the two little-endian words, high byte first: bytes 09 04 B0 04 give
  // byte(1)=04, byte(0)=09, byte(3)=04, byte(2)=B0, hence "040904b0".
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%02x%02x%02x%02x\\ProductName", byte(1), byte(0), byte(3),
                byte(2));
  return Query(block, path);
}

// A resource stored in several languages is read in the language the Windows
// loader takes: neutral, then the user's (from the locale), then English
// (United States), then the first.
TEST(VersionInfo, ChoosesTheLanguageAsTheWindowsLoaderDoes) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body here, so the cases below run only on the other
  // platforms.
  GTEST_SKIP() << "Windows takes the user's language from the system, not from LANG or LC_ALL";
#endif
  struct Case {
    const char* fixture;
    const char* locale;  // LC_ALL; null: unset
    const char* lang;    // LANG
    const char* expected;
  };
  // The locales cover a country other than the table's (de_AT), a bare language (de), a modifier
  // (@euro), C and no LANG at all; the expected names follow the order given above the test.
  const Case cases[] = {
      {"languages.exe", nullptr, "C", "Olmira English"},
      {"languages.exe", nullptr, nullptr, "Olmira English"},
      {"languages.exe", nullptr, "de_DE.UTF-8", "Olmira deutsch"},
      {"languages.exe", "ar_EG.UTF-8", "de_DE.UTF-8", "Olmira arabic"},  // LC_ALL wins
      {"languages.exe", nullptr, "de_AT.UTF-8", "Olmira deutsch"},      // the language, another country
      {"languages.exe", nullptr, "de", "Olmira deutsch"},
      {"languages.exe", nullptr, "fr_FR.UTF-8", "Olmira English"},
      {"languages.exe", nullptr, "en_GB.UTF-8", "Olmira English"},
      {"nolanguage.exe", nullptr, "de_DE.UTF-8", "Olmira neutral"},
      {"noenglish.exe", nullptr, "fr_FR.UTF-8@euro", "Olmira fran\u00e7ais"},
      {"noenglish.exe", nullptr, "es_ES.UTF-8", "Olmira deutsch"},  // the first: lowest id
      {"noenglish.exe", nullptr, "C", "Olmira deutsch"},
  };
  for (const Case& c : cases) {
    // The trace names the fixture and both variables, so a failing case shows the environment it
    // ran in.
    SCOPED_TRACE(std::string(c.fixture) + " LANG=" + (c.lang ? c.lang : "(unset)") +
                 " LC_ALL=" + (c.locale ? c.locale : "(unset)"));
    testsupport::ScopedVariable all("LC_ALL", c.locale);
    // LC_MESSAGES is set to null too, so a value inherited from the test's own environment cannot
    // take part in the choice; only LC_ALL and LANG vary.
    testsupport::ScopedVariable messages("LC_MESSAGES", nullptr);
    testsupport::ScopedVariable lang("LANG", c.lang);
    EXPECT_EQ(ChosenProductName(c.fixture), c.expected);
  }
}

TEST(VersionInfo, FilesWithoutAReadableVersionHaveSizeZero) {
  testsupport::TempDir dir;
  // A directory named like a program must give size zero, not an error from reading it as a file.
  std::filesystem::create_directory(dir.path() / "tools.exe");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.exe").c_str(), 0600), 0);  // opening must not wait for a writer
#endif
  // An empty file and one that holds only the two-byte "MZ" signature both end before any PE
  // header can be read.
  dir.WriteFile("empty.exe", "");
  dir.WriteFile("mz.exe", "MZ");

  const std::string paths[] = {
      FixturePath("noversion.exe"),  FixturePath("noresource.exe"),  FixturePath("notpe.exe"),
      FixturePath("truncated.exe"),  FixturePath("missing.exe"),     (dir.path() / "tools.exe").string(),
      (dir.path() / "pipe.exe").string(), (dir.path() / "empty.exe").string(), (dir.path() / "mz.exe").string(),
  };
  for (const std::string& path : paths) {
    // The handle starts at 7 so the next line shows that even a failing size query sets it to
    // zero.
    std::uint32_t handle = 7;
    EXPECT_EQ(platform::GetFileVersionInfoSize(path.c_str(), &handle), 0U) << path;
    EXPECT_EQ(handle, 0U);
    Bytes block(4096);
    // The read is refused with a 4096-byte buffer as well, so the failure comes from the file, not
    // from a size of zero.
    EXPECT_FALSE(platform::GetFileVersionInfo(path.c_str(), 0, 4096, block.data())) << path;
  }
  // A null path gives size zero; a null handle pointer is accepted here, as in the size query of
  // the next test.
  EXPECT_EQ(platform::GetFileVersionInfoSize(nullptr, nullptr), 0U);
}

TEST(VersionInfo, NeverWritesBeyondTheGivenSize) {
  const std::string path = FixturePath("app64.exe");
  const std::uint32_t size = platform::GetFileVersionInfoSize(path.c_str(), nullptr);
  ASSERT_GT(size, 0U);
  // The file grew a larger block since the size was asked: refused, guard intact.
  Bytes buffer(size + 16, 0xAB);
  EXPECT_FALSE(platform::GetFileVersionInfo(path.c_str(), 0, size - 1, buffer.data()));
  // From index size - 1 on, every byte must still be 0xAB: the refused call wrote nothing at or
  // past its given length. With a size of 1000, bytes 999 to 1015 are checked.
  for (std::size_t i = size - 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
  EXPECT_TRUE(platform::GetFileVersionInfo(path.c_str(), 0, size, buffer.data()));
  // After a successful read with the exact size, the 16 guard bytes from index size on must be
  // untouched.
  for (std::size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
}

// The block is read again when the file changed after its size was asked.
TEST(VersionInfo, ReadsTheFileAsItIsWhenTheBlockIsAsked) {
  testsupport::TempDir dir;
  const std::filesystem::path path = dir.path() / "prog.exe";
  const std::string german = testsupport::ReadFile(FixturePath("german.exe"));
  const std::string app = testsupport::ReadFile(FixturePath("app64.exe"));
  // Equal sizes let the first case rewrite the file in place without changing its length, so only
  // its content tells the two apart.
  ASSERT_EQ(german.size(), app.size());
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten in place, same size", [&] { dir.WriteFile("prog.exe", german); }},
      {"replaced by another file", [&] {
         dir.WriteFile("other.exe", german);
         std::filesystem::rename(dir.path() / "other.exe", path);
       }},
  };
  for (const Case& c : cases) {
    // Each case first writes app64 back, so the second case does not start from the German file
    // left by the first.
    dir.WriteFile("prog.exe", app);
    // The size is asked while the file is app64, which has no 040704e4 table; the block read after
    // the change must answer from german.exe's table.
    ASSERT_GT(platform::GetFileVersionInfoSize(path.string().c_str(), nullptr), 0U);
    c.change();
    // A fixed 65536-byte buffer is used instead of the size asked before the change.
    Bytes block(65536);
    ASSERT_TRUE(platform::GetFileVersionInfo(path.string().c_str(), 0, 65536, block.data())) << c.what;
    EXPECT_EQ(Query(block, "\\StringFileInfo\\040704e4\\ProductVersion"), "2, 5, 0, 0") << c.what;
  }
}

TEST(VersionInfo, RejectsBadQueryArguments) {
  const Bytes block = LoadBlock(FixturePath("app64.exe"));
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  std::uint32_t length = 0;
  const char* query = "\\VarFileInfo\\Translation";
  // Each pointer argument is null in turn; every call must fail.
  EXPECT_FALSE(platform::VerQueryValue(nullptr, query, &value, &length));
  EXPECT_FALSE(platform::VerQueryValue(block.data(), nullptr, &value, &length));
  EXPECT_FALSE(platform::VerQueryValue(block.data(), query, nullptr, &length));
  EXPECT_FALSE(platform::VerQueryValue(block.data(), query, &value, nullptr));
  const Bytes notABlock(64, 0);
  // 64 zero bytes are no version block: the root's length and key do not match.
  EXPECT_FALSE(platform::VerQueryValue(notABlock.data(), query, &value, &length));
}

// The tests above hold for both implementations (on Windows they run
// against GetFileVersionInfo and VerQueryValue); those below test our Linux
// reader's own parts.
#ifndef _WIN32
TEST(Utf16ToUtf8, ConvertsPairsAndReplacesLoneSurrogates) {
  struct Case {
    Bytes utf16;
    std::string utf8;
  };
  // The UTF-8 encoding of U+FFFD, which stands in for each unpaired surrogate.
  const std::string replacement = "\xEF\xBF\xBD";
  // Bytes are little-endian units: 3D D8 is 0xD83D, a high surrogate, and 00 DE is 0xDE00, a low
  // one; together they give 0x10000 + (0x3D << 10) + 0x200 = U+1F600. FF DB FF DF gives U+10FFFF,
  // the highest code point.
  const Case cases[] = {
      {{0x41, 0x00}, "A"},
      {{0xE9, 0x00}, "\u00e9"},
      {{0xAC, 0x20}, "\u20ac"},
      {{0xFF, 0xFF}, "\uffff"},
      {{0x3D, 0xD8, 0x00, 0xDE}, "\U0001F600"},
      {{0xFF, 0xDB, 0xFF, 0xDF}, "\U0010FFFF"},
      {{0x3D, 0xD8}, replacement},                            // high surrogate at the end
      {{0x3D, 0xD8, 0x41, 0x00}, replacement + "A"},          // high surrogate before a letter
      {{0x00, 0xDE, 0x41, 0x00}, replacement + "A"},          // low surrogate alone
      {{0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}, replacement + "\U0001F600"},
      {{0x00, 0xDE, 0x3D, 0xD8}, replacement + replacement},  // a pair in the wrong order
      {{0x41, 0x00, 0x42}, "A"},                              // an odd last byte is no unit
      {{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, std::string("A\0B", 3)},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // out starts as "x" to show the function appends to the string rather than replacing it.
    std::string out = "x";
    platform::versioninfo::AppendUtf8FromUtf16Le(c.utf16, &out);
    EXPECT_EQ(out, "x" + c.utf8);
  }
}

// ---- Damaged images ------------------------------------------------------

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  // Reads four bytes little-endian. The last byte is cast before shifting by 24, because after
  // promotion to int a byte of 0x80 or more shifted that far does not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Writes the value little-endian, least significant byte first.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Set16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Where a UTF-16 text (ASCII) starts in the bytes.
std::size_t FindUtf16(const Bytes& b, const std::string& text, std::size_t from = 0) {
  // Every byte offset is tried, odd ones too, and the first match at or after from is returned.
  for (std::size_t at = from; at + text.size() * 2 <= b.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      same = b[at + 2 * i] == static_cast<std::uint8_t>(text[i]) && b[at + 2 * i + 1] == 0;
    }
    if (same) return at;
  }
  // Not found records a non-fatal failure and returns 0.
  ADD_FAILURE() << "no " << text;
  return 0;
}

// The places in a PE32+ fixture that the damage cases change.
struct Layout {
  // Byte offsets into the file: the PE and COFF headers, the optional header, its resource
  // directory entry, the .rsrc section header, the resource root directory, the version data's
  // entry and the version root node.
  std::size_t pe, coff, optional, resourceEntry, rsrcSection, resourceRoot, dataEntry, versionRoot;
};

Layout Locate(const Bytes& b) {
  Layout l{};
  // Offset 0x3C of the DOS header holds the file offset of the PE header.
  l.pe = Get32(b, 0x3C);
  l.coff = l.pe + 4;
  // The COFF header follows the 4-byte "PE\0\0" signature and is 20 bytes long, so the optional
  // header starts 24 bytes after the signature.
  l.optional = l.pe + 24;
  // In a PE32+ optional header the data directories start at 112, eight bytes each; index 2 is the
  // resource directory.
  l.resourceEntry = l.optional + 112 + 2 * 8;
  // The section table follows the optional header, whose size is at COFF + 16; the number of
  // sections is at COFF + 2.
  const std::size_t sections = l.optional + Get16(b, l.coff + 16);
  for (std::size_t i = 0; i < Get16(b, l.coff + 2); ++i) {
    // Section headers are 40 bytes with the name first; without a .rsrc section rsrcSection stays
    // 0, which the test asserts.
    if (std::memcmp(&b[sections + 40 * i], ".rsrc", 5) == 0) l.rsrcSection = sections + 40 * i;
  }
  const std::uint32_t va = Get32(b, l.rsrcSection + 12);
  const std::uint32_t raw = Get32(b, l.rsrcSection + 20);
  // The resource directory's RVA becomes a file offset through the section's VirtualAddress (+12)
  // and PointerToRawData (+20): raw + (rva - va).
  l.resourceRoot = raw + (Get32(b, l.resourceEntry) - va);
  // A version node begins with three 16-bit words (length, value length, type), six bytes before
  // its key text.
  l.versionRoot = FindUtf16(b, "VS_VERSION_INFO") - 6;
  const std::uint32_t dataRva = static_cast<std::uint32_t>(va + (l.versionRoot - raw));
  // The version data's RVA, found in 4-byte steps between the resource root and the data, is the
  // resource data entry's first field; its size follows at +4.
  for (std::size_t at = l.resourceRoot; at < l.versionRoot; at += 4) {
    if (Get32(b, at) == dataRva) l.dataEntry = at;
  }
  return l;
}

TEST(VersionInfo, DamagedHeadersGiveNoVersion) {
  const Bytes original = ReadFixture("app64.exe");
  ASSERT_FALSE(original.empty());
  const Layout l = Locate(original);
  ASSERT_NE(l.rsrcSection, 0U);
  ASSERT_NE(l.dataEntry, 0U);
  Bytes block;
  // The undamaged image must read, so every failure below comes from its damage.
  ASSERT_TRUE(ReadVersionBlock(original, &block));

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
      {"PE header beyond the file", [&](Bytes& b) { Set32(b, 0x3C, 0xFFFFFFF0); }},
      {"PE header at the last bytes", [&](Bytes& b) { Set32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 8)); }},
      {"no PE signature", [&](Bytes& b) { b[l.pe + 2] = 'X'; }},
      {"unknown optional header", [&](Bytes& b) { Set16(b, l.optional, 0x107); }},
      {"optional header too short", [&](Bytes& b) { Set16(b, l.coff + 16, 130); }},
      {"only two data directories", [&](Bytes& b) { Set32(b, l.optional + 108, 2); }},
      {"no resource directory", [&](Bytes& b) { Set32(b, l.resourceEntry, 0); }},
      {"resources in no section", [&](Bytes& b) { Set32(b, l.resourceEntry, 0x7FFFFFF0); }},
      {"no sections", [&](Bytes& b) { Set16(b, l.coff + 2, 0); }},
      {"65535 sections", [&](Bytes& b) { Set16(b, l.coff + 2, 0xFFFF); }},
      {"resource section beyond the file", [&](Bytes& b) { Set32(b, l.rsrcSection + 20, 0xFFFFFE00); }},
      {"resource section without raw data", [&](Bytes& b) { Set32(b, l.rsrcSection + 16, 0); }},
      {"type directory is the root", [&](Bytes& b) {
         // Root entries of eight bytes follow the 16-byte directory header; id 16 is the version
         // resource type. An offset of 0x80000000 marks a subdirectory at offset 0, which is the
         // root itself.
         for (std::size_t at = l.resourceRoot + 16;; at += 8) {
           if (Get32(b, at) == 16) { Set32(b, at + 4, 0x80000000U); break; }
         }
       }},
      {"type directory far away", [&](Bytes& b) {
         for (std::size_t at = l.resourceRoot + 16;; at += 8) {
           if (Get32(b, at) == 16) { Set32(b, at + 4, 0xFFFFFFF0U); break; }
         }
       }},
      {"65535 entries of each kind", [&](Bytes& b) { Set32(b, l.resourceRoot + 12, 0xFFFFFFFF); }},
      {"data outside every section", [&](Bytes& b) { Set32(b, l.dataEntry, 0xFFFFFFF0); }},
      {"data larger than its section", [&](Bytes& b) { Set32(b, l.dataEntry + 4, 0xFFFFFFFF); }},
      {"data shorter than a node", [&](Bytes& b) { Set32(b, l.dataEntry + 4, 4); }},
      {"root length zero", [&](Bytes& b) { Set16(b, l.versionRoot, 0); }},
      {"root longer than the data", [&](Bytes& b) { Set16(b, l.versionRoot, 0xFFFF); }},
      {"root key is another", [&](Bytes& b) { b[l.versionRoot + 6] = 'W'; }},
      {"root key without its zero", [&](Bytes& b) { Set16(b, l.versionRoot, 6 + 28); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy of the untouched image.
    Bytes damaged = original;
    c.damage(damaged);
    EXPECT_FALSE(ReadVersionBlock(damaged, &block)) << c.what;
  }
}

TEST(VersionInfo, DamagedNodesEndTheWalkAtTheirLevel) {
  const Bytes file = ReadFixture("app64.exe");
  const std::size_t root = FindUtf16(file, "VS_VERSION_INFO") - 6;
  // The version data alone, the root node sliced by its own length, so BuildVersionBlock is tested
  // without the PE layers.
  const Bytes original(file.begin() + static_cast<std::ptrdiff_t>(root),
                       file.begin() + static_cast<std::ptrdiff_t>(root + Get16(file, root)));
  // The offset of the first node whose key is that text, six header bytes before the key.
  auto node = [&](const std::string& key) { return FindUtf16(original, key) - 6; };

  const char* kTranslation = "\\VarFileInfo\\Translation";
  const char* kCompany = "\\StringFileInfo\\040904b0\\CompanyName";
  const char* kProduct = "\\StringFileInfo\\040904b0\\ProductVersion";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string translation, company, product;
  };
  const std::string table = Raw({0x09, 0x04, 0xB0, 0x04});
  const Case cases[] = {
      {"intact", [](Bytes&) {}, table, "Trabeq", "1, 0, 0, 1"},
      {"StringFileInfo of length zero", [&](Bytes& b) { Set16(b, node("StringFileInfo"), 0); }, "-", "-", "-"},
      {"first String past its table", [&](Bytes& b) { Set16(b, node("CompanyName"), 0xFFF0); }, table, "-", "-"},
      {"last String of length zero", [&](Bytes& b) { Set16(b, node("ProductVersion"), 0); }, table, "Trabeq", "-"},
      {"value without its zero", [&](Bytes& b) {
         const std::size_t at = node("ProductVersion");
         // The last String and its table end before the zero and the last digit.
         Set16(b, at, static_cast<std::uint16_t>(Get16(b, at) - 4));
         // The table shrinks by the same four bytes, so the shortened String still ends exactly
         // with its table.
         Set16(b, node("040904b0"), static_cast<std::uint16_t>(Get16(b, node("040904b0")) - 4));
       }, table, "Trabeq", "1, 0, 0, "},
      {"Translation longer than its node", [&](Bytes& b) { Set16(b, node("Translation") + 2, 0xFFFF); }, table,
       "Trabeq", "1, 0, 0, 1"},
      {"fixed information longer than the root", [&](Bytes& b) { Set16(b, 2, 0xFFFF); }, "-", "-", "-"},
  };
  for (const Case& c : cases) {
    Bytes damaged = original;
    c.damage(damaged);
    Bytes block;
    // BuildVersionBlock succeeds for every case; the damage shows only in which queries still
    // answer.
    ASSERT_TRUE(BuildVersionBlock(damaged, &block)) << c.what;
    EXPECT_EQ(Query(block, kTranslation), c.translation) << c.what;
    EXPECT_EQ(Query(block, kCompany), c.company) << c.what;
    EXPECT_EQ(Query(block, kProduct), c.product) << c.what;
  }
}

// A file cut anywhere before the end of its version resource has no version;
// cut after it, it reads like the whole file.
TEST(VersionInfo, ACutFileHasNoVersionUntilTheResourceIsWhole) {
  for (const char* name : {"app64.exe", "app32.exe"}) {
    const Bytes file = ReadFixture(name);
    Bytes whole;
    ASSERT_TRUE(ReadVersionBlock(file, &whole)) << name;
    const std::size_t root = FindUtf16(file, "VS_VERSION_INFO") - 6;
    // The version resource ends at its root's offset plus the root's length.
    const std::size_t end = root + Get16(file, root);
    // Every length below the file's size is tried, so each test makes as many copies as the file
    // has bytes.
    for (std::size_t length = 0; length < file.size(); ++length) {
      // A copy of exactly `length` bytes, so that a read past it is a fault under ASan.
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      Bytes block;
      const bool read = ReadVersionBlock(cut, &block);
      // The read succeeds exactly when the cut keeps the whole resource: cut to end - 1, the last
      // byte is gone and there is no version.
      ASSERT_EQ(read, length >= end) << name << " cut to " << length;
      if (read) {
        // A successful read of a cut file must equal the block of the whole file.
        ASSERT_EQ(block, whole);
      }
    }
  }
}

// No single changed byte makes the reader fail in other ways than "no version"
// (run under the sanitizers, also no read outside the image).
TEST(VersionInfo, SurvivesEveryChangedByte) {
  for (const char* name : {"app64.exe", "app32.exe", "german.exe"}) {
    const Bytes file = ReadFixture(name);
    for (std::size_t at = 0; at < file.size(); ++at) {
      // Each byte is set in turn to three values, so each file is read three times per byte.
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
        Bytes damaged = file;
        damaged[at] = value;
        Bytes block;
        // Only blocks the reader accepted are queried; the answers are ignored, and the test fails
        // only if the reader or VerQueryValue faults.
        if (ReadVersionBlock(damaged, &block)) {
          const void* out = nullptr;
          std::uint32_t length = 0;
          platform::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &out, &length);
          platform::VerQueryValue(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &out, &length);
        }
      }
    }
  }
}

#endif

}  // namespace

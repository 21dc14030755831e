// Import and export against private hives: all or nothing, and export, import,
// export giving the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Platform/Registry.h"
#include "TestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// Every expected export is built by appending key blocks to this header, so the header and its
// blank line must match what ExportRegKey writes at the top of each file.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// A tree with every kind of value, in both roots.
const std::string kEveryKind = kHeader +
    "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\n"
    "@=\"machine default\"\n"
    "\"PathApplications\"=\"C:\\\\Olmira \\\"bin\\\"\"\n"
    "\"Count\"=dword:0000002a\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA]\n"
    "@=\"\"\n"
    "\"CurrentSession\"=\"default\"\n"
    "\"Caf\xC3\xA9\"=\"\xE2\x82\xAC\"\n"
    "\"Max\"=dword:ffffffff\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
    "  2f\n"
    "\"EmptyBlob\"=hex:\n"
    "\"Expand\"=hex(2):25,50,41,54,48,25,00\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Quad\"=hex(b):01,02,03,04,05,06,07,08\n"
    "\"None\"=hex(0):\n"
    "\"Odd\"=hex(12345):ff\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\n"
    "\"LibPatientInfo\"=\"[Doe][John][1][2][x][y][z]\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\second]\n"
    "\n";

// Records a failed export without stopping the test and returns whatever `text` holds, so a failed
// export also makes the comparisons that follow fail with the exporter's message attached.
std::string Export(platform::HKEY root, const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(regfile::ExportRegKey(root, path, &text, &error)) << error;
  return text;
}

// ASSERT_TRUE inside a void helper only returns from the helper, so a failed import is recorded
// here and the caller carries on. "test.reg" is the file name that ImportRegText puts in its
// messages.
void Import(const std::string& text) {
  std::string error;
  ASSERT_TRUE(regfile::ImportRegText(text, "test.reg", &error)) << error;
}

// Writes the bytes straight into the store under the user root with the given type, without going
// through the .reg reader. The key is created if it is missing. The size passed is the whole
// std::string, so any zero bytes inside `bytes` are stored as data.
void SetRaw(const char* path, const char* name, std::uint32_t type, const std::string& bytes) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(HKEY_CURRENT_USER, path, "", platform::KEY_ALL_ACCESS, &key),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(platform::RegSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size())),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
}

// Reads the subtree as a list of RegKeyBlock values, so comparing two lists checks the stored
// names, types and bytes themselves rather than their rendered text.
std::vector<regfile::RegKeyBlock> ReadTree(regfile::RegRoot root, const std::string& path) {
  std::vector<regfile::RegKeyBlock> blocks;
  std::string error;
  EXPECT_TRUE(regfile::ReadRegTree({root, path}, &blocks, &error)) << error;
  return blocks;
}

// m_hives gives every test its own private hives, so the imports below never reach the real store
// and no test sees another test's keys.
class ImportExport : public testing::Test {
 protected:
  testsupport::PrivateHives m_hives;
};

TEST_F(ImportExport, ExportThenImportThenExportGivesTheSameFile) {
  Import(kEveryKind);
  // Texts that a quoted string cannot carry, written past the .reg reader.
  // (Text stored without its terminator is not among them: the store adds
  // the zero to every read, so no reader can tell it from terminated text.)
  SetRaw("Software\\Trabeq\\OLMIRA", "Embedded zero", platform::REG_SZ, std::string("a\0b\0", 4));
  // The length 5 takes in the trailing zero, so this text is terminated and only the line break
  // keeps it out of a quoted string.
  SetRaw("Software\\Trabeq\\OLMIRA", "Line break", platform::REG_SZ, std::string("a\r\nb\0", 5));
  // The tree is read after the raw writes, so the round trip must also keep the two values that
  // have no quoted form.
  const auto treeBefore = ReadTree(regfile::RegRoot::kCurrentUser, "Software");

  const std::string first = Export(HKEY_CURRENT_USER, "Software");
  // The embedded-zero value is written as hex(1) with exactly the four bytes that SetRaw stored.
  EXPECT_NE(first.find("\"Embedded zero\"=hex(1):61,00,62,00\n"), std::string::npos) << first;
  // The all-ones dword checks that the top of the 32-bit range comes back unchanged after import
  // and export.
  EXPECT_NE(first.find("\"Max\"=dword:ffffffff\n"), std::string::npos) << first;

  // Into an emptied tree, and over the existing one.
  ASSERT_EQ(platform::RegDeleteTree(HKEY_CURRENT_USER, "Software"), platform::ERROR_SUCCESS);
  // Imported into an emptied tree, the text must export byte for byte the same and give the same
  // stored tree, so no value, type or empty key is lost.
  Import(first);
  EXPECT_EQ(Export(HKEY_CURRENT_USER, "Software"), first);
  EXPECT_EQ(ReadTree(regfile::RegRoot::kCurrentUser, "Software"), treeBefore);
  // A second import over the existing keys must replace values rather than add duplicates, because
  // the export stays identical.
  Import(first);
  EXPECT_EQ(Export(HKEY_CURRENT_USER, "Software"), first);

  // The machine root's own export, written as the file wrote it.
  EXPECT_EQ(Export(HKEY_LOCAL_MACHINE, ""),
            kHeader + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Trabeq]\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\n"
                      "@=\"machine default\"\n"
                      "\"PathApplications\"=\"C:\\\\Olmira \\\"bin\\\"\"\n"
                      "\"Count\"=dword:0000002a\n\n");
}

TEST_F(ImportExport, DeletionsRemoveKeysAndValuesAndMissingOnesAreFine) {
  Import(kEveryKind);
  // [-key] deletes a whole subtree and name=- deletes one value. A key or value that is missing is
  // no error, and HKCU is accepted as the short name of the root.
  Import(kHeader +
         "[-HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions]\n"
         "[-HKEY_CURRENT_USER\\Software\\Nowhere]\n"
         "[HKCU\\Software\\Trabeq\\OLMIRA]\n"
         "@=-\n"
         "\"Blob\"=-\n"
         "\"Never there\"=-\n"
         "\"CURRENTSESSION\"=\"other\"\n");
  std::vector<std::string> names;
  const auto blocks = ReadTree(regfile::RegRoot::kCurrentUser, "Software\\Trabeq\\OLMIRA");
  // Only the key itself is left, so the deletion took Sessions together with its three subkeys.
  ASSERT_EQ(blocks.size(), 1u);  // the Sessions subtree is gone
  for (const regfile::RegValue& value : blocks[0].values) names.push_back(value.name);
  // @=- removed the default value, which is stored under the empty name.
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Blob"), 0);
  // Names match without regard to case: the value was replaced, not added.
  ASSERT_EQ(std::count(names.begin(), names.end(), "CurrentSession"), 1);
  // The stored name keeps its first spelling, and only the data was replaced.
  EXPECT_EQ(Export(HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA").find("\"CURRENTSESSION\""), std::string::npos);
}

TEST_F(ImportExport, FileBadOnItsFiftiethLineChangesNothing) {
  Import(kEveryKind);
  const std::string machineBefore = Export(HKEY_LOCAL_MACHINE, "");
  const std::string userBefore = Export(HKEY_CURRENT_USER, "");

  // 49 good lines touching both roots, deleting and adding; then a bad one.
  std::string file = kHeader + "[-HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions]\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\n\"Count\"=-\n"
                               "[HKEY_CURRENT_USER\\Software\\New]\n";
  for (int line = 7; line < 50; ++line) file += "\"v" + std::to_string(line) + "\"=dword:1\n";
  file += "\"broken\"=\"no end\n\"after\"=\"x\"\n";
  const testsupport::TempDir dir;
  const std::string path = dir.WriteFile("demo.reg", file).string();

  std::string error;
  // The file deletes, removes and adds in both roots before the bad line, and none of those
  // changes may survive the parse error.
  EXPECT_FALSE(regfile::ImportRegFile(path, &error));
  EXPECT_EQ(error, path + ":50: unterminated string");
  EXPECT_EQ(Export(HKEY_LOCAL_MACHINE, ""), machineBefore);
  EXPECT_EQ(Export(HKEY_CURRENT_USER, ""), userBefore);
}

// The store refuses the user root's part after the machine root's part has
// been written: the machine hive goes back too.
TEST_F(ImportExport, RefusalInOneHiveUndoesTheOther) {
  Import(kEveryKind);
  const std::string machineBefore = Export(HKEY_LOCAL_MACHINE, "");
  const std::string userBefore = Export(HKEY_CURRENT_USER, "");
  // The hives are closed so that the import opens the user hive again and meets the read-only
  // permissions set next.
  platform::RegCloseHives();
  // Only read bits are left on the user hive, while the machine hive stays writable.
  std::filesystem::permissions(m_hives.userPath(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);

  std::string error;
  // The machine part also deletes a key that never existed, which is no error, so the refusal can
  // only come from the user part.
  EXPECT_FALSE(regfile::ImportRegText(kHeader + "[HKLM\\Software\\Trabeq\\OLMIRA]\n\"Count\"=dword:7\n"
                                                "[-HKLM\\Software\\Trabeq\\OLMIRA\\Gone]\n"
                                                "[HKCU\\Software\\Trabeq\\OLMIRA]\n\"x\"=\"y\"\n",
                                      "two.reg", &error));
  // rfind with position 0 tests that the message starts with the name given to ImportRegText.
  EXPECT_EQ(error.rfind("two.reg:", 0), 0u) << error;
  EXPECT_NE(error.find("access denied"), std::string::npos) << error;
  EXPECT_EQ(Export(HKEY_LOCAL_MACHINE, ""), machineBefore);
  EXPECT_EQ(Export(HKEY_CURRENT_USER, ""), userBefore);
}

TEST_F(ImportExport, ExportOfAMissingKeyFails) {
  std::string text, error;
  Import(kEveryKind);
  // The message spells the root out in full even though the caller passed a handle.
  EXPECT_FALSE(regfile::ExportRegKey(HKEY_CURRENT_USER, "Software\\Missing", &text, &error));
  EXPECT_NE(error.find("HKEY_CURRENT_USER\\Software\\Missing"), std::string::npos) << error;
  // A file that does not exist fails the import, and the message names the file.
  EXPECT_FALSE(regfile::ImportRegFile(m_hives.dir().str() + "/none.reg", &error));
  EXPECT_NE(error.find("none.reg"), std::string::npos) << error;
}

}  // namespace

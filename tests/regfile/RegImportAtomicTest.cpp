// An import that changes both hives lands whole or not at all: a machine hive
// that refuses writes, and a machine hive on a full file system whose commit
// fails after the user hive has committed (the user hive's part is taken back).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Registry.h"
#include "TestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// What both hives hold before each import.
const std::string kBefore = kHeader +
    "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\n\"Count\"=dword:2a\n\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA]\n\"CurrentSession\"=\"default\"\n\"Gone\"=\"soon\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\old]\n\"Kept\"=hex:01,02\n\n"
    "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\old\\deeper]\n@=\"x\"\n";

// Every kind of change in the user hive, then a large machine value: the
// user hive's part has to be put back key by key and value by value.
std::string ChangingBoth(std::size_t machineBytes) {
  std::string file = kHeader +
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA]\n\"CurrentSession\"=\"other\"\n\"Gone\"=-\n\"New\"=dword:1\n\n"
      "[-HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\old]\n\n"
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\old]\n\"Other\"=\"y\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\Trabeq\\Brand\\New\\Tree]\n\"v\"=\"w\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\n\"Count\"=dword:7\n\"Large\"=hex:";
  for (std::size_t i = 0; i < machineBytes; ++i) file += i == 0 ? "5a" : ",5a";
  return file + "\n";
}

std::string Export(platform::HKEY root) {
  std::string text, error;
  EXPECT_TRUE(regfile::ExportRegKey(root, "Software", &text, &error)) << error;
  return text;
}

class ImportAcrossHives : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(regfile::ImportRegText(kBefore, "before.reg", &error)) << error;
  }
  testsupport::PrivateHives m_hives;
};

TEST_F(ImportAcrossHives, MachineHiveThatRefusesWritesChangesNeither) {
  const std::string machine = Export(HKEY_LOCAL_MACHINE), user = Export(HKEY_CURRENT_USER);
  platform::RegCloseHives();
  std::filesystem::permissions(m_hives.machinePath(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  std::string error;
  EXPECT_FALSE(regfile::ImportRegText(ChangingBoth(4), "both.reg", &error));
  EXPECT_NE(error.find("HKEY_LOCAL_MACHINE"), std::string::npos) << error;
  EXPECT_NE(error.find("access denied"), std::string::npos) << error;
  EXPECT_EQ(Export(HKEY_LOCAL_MACHINE), machine);
  EXPECT_EQ(Export(HKEY_CURRENT_USER), user);
}

// A small file system of its own for the machine hive, filled to the last
// byte: the import's changes fit in memory while they are made, and the
// machine hive's commit, which runs after the user hive's, finds no room.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::filesystem::path& where) : m_where(where) {
    std::filesystem::create_directories(where);
    m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=2m") == 0;
    if (!m_mounted) m_why = std::strerror(errno);
  }
  ~FullFileSystem() {
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& why() const { return m_why; }
  // Takes every free byte left.
  void Fill() const {
    std::FILE* filler = std::fopen((m_where / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    static const char kBlock[4096] = {};
    while (std::fwrite(kBlock, 1, sizeof kBlock, filler) == sizeof kBlock) {
    }
    for (std::size_t size = sizeof kBlock / 2; size > 0; size /= 2) std::fwrite(kBlock, 1, size, filler);
    std::fclose(filler);
  }

 private:
  std::filesystem::path m_where;
  bool m_mounted = false;
  std::string m_why;
};

TEST_F(ImportAcrossHives, FullDiskAtTheMachineCommitPutsTheUserHiveBack) {
  const std::filesystem::path small = m_hives.dir().path() / "small";
  const FullFileSystem fileSystem(small);
  if (!fileSystem.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << fileSystem.why()
                 << "; needs root in a system that allows mounts): the full-disk case is not tested";
  }
  platform::RegCloseHives();
  const testsupport::ScopedVariable machineHive("OLMIRA_MACHINE_HIVE", (small / "machine.hive").string());
  std::string error;
  ASSERT_TRUE(regfile::ImportRegText(kBefore, "before.reg", &error)) << error;
  const std::string machine = Export(HKEY_LOCAL_MACHINE), user = Export(HKEY_CURRENT_USER);
  fileSystem.Fill();

  EXPECT_FALSE(regfile::ImportRegText(ChangingBoth(300000), "both.reg", &error));
  EXPECT_NE(error.find("HKEY_LOCAL_MACHINE"), std::string::npos) << error;
  EXPECT_NE(error.find("HKEY_CURRENT_USER was put back as it was: neither hive changed"), std::string::npos) << error;
  EXPECT_EQ(Export(HKEY_LOCAL_MACHINE), machine);
  EXPECT_EQ(Export(HKEY_CURRENT_USER), user);
  platform::RegCloseHives();
}

}  // namespace

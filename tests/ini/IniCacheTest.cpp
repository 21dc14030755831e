// Reads of a file that changes behind the reader see the change, however it
// is made: in place with the same size and times, or by a new file renamed
// over it, or by removal.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "Platform/Ini.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const char* key, const std::string& path) {
  std::array<char, 64> buffer{};
  platform::GetPrivateProfileString("S", key, "<default>", buffer.data(), 64, path.c_str());
  return buffer.data();
}

// Rewrites the file in place (same inode) and puts its times back.
void OverwriteInPlace(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  ASSERT_EQ(std::fclose(file), 0);
  const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(IniCache, InPlaceChangeWithSameSizeAndTimesIsSeen) {
  testsupport::TempDir dir;
  const std::string path = dir.WriteFile("c.ini", "[S]\nk=0\nj=x\n").string();
  // Many rewrites in quick succession: most fall into the clock tick of the
  // read before them.
  for (int i = 1; i <= 300; ++i) {
    const std::string value = std::to_string(i % 10);
    OverwriteInPlace(path, "[S]\nk=" + value + "\nj=x\n");
    ASSERT_EQ(Read("k", path), value) << "round " << i;
    ASSERT_EQ(Read("j", path), "x");
  }
}

TEST(IniCache, RenamedReplacementIsSeen) {
  testsupport::TempDir dir;
  const std::string path = dir.WriteFile("c.ini", "[S]\nk=1\n").string();
  const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(Read("k", path), "1");
  for (int i = 2; i <= 50; ++i) {
    const std::string next = dir.WriteFile("next.tmp", "[S]\nk=" + std::to_string(i % 10) + "\n").string();
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    fs::rename(next, path);
    ASSERT_EQ(Read("k", path), std::to_string(i % 10)) << "round " << i;
  }
}

TEST(IniCache, RemovedAndRecreatedFileIsSeen) {
  testsupport::TempDir dir;
  const std::string path = dir.WriteFile("c.ini", "[S]\nk=1\n").string();
  EXPECT_EQ(Read("k", path), "1");
  fs::remove(path);
  EXPECT_EQ(Read("k", path), "<default>");
  dir.WriteFile("c.ini", "[S]\nk=2\n");
  EXPECT_EQ(Read("k", path), "2");
}

TEST(IniCache, AlternatingFilesKeepTheirOwnContent) {
  testsupport::TempDir dir;
  const std::string a = dir.WriteFile("a.ini", "[S]\nk=a\n").string();
  const std::string b = dir.WriteFile("b.ini", "[S]\nk=b\n").string();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Read("k", a), "a");
    EXPECT_EQ(Read("k", b), "b");
  }
  ASSERT_TRUE(platform::WritePrivateProfileString("S", "k", "a2", a.c_str()));
  EXPECT_EQ(Read("k", b), "b");
  EXPECT_EQ(Read("k", a), "a2");
}

}  // namespace

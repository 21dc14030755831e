#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "OlmiraLib/LibRegistry.h"
#include "PackageFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(OLMIRA_SOURCE_DIR) / "tests/version/fixtures";

// Sets a file's modification time to a local moment.
void Touch(const fs::path& file, int year, int month, int day, int hour, int minute, int second) {
  const std::time_t moment = LocalMoment(year, month, day, hour, minute, second);
  const timespec times[2] = {{moment, 0}, {moment, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class InstalledFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.Registry().SetMachineString("PathApplications", fixture.appFolder().c_str());
  }
  fs::path AddFixture(const char* fixtureName, const char* installedName) {
    const fs::path target = fs::path(fixture.appFolder()) / installedName;
    fs::copy_file(kFixtures / fixtureName, target);
    Touch(target, 2008, 3, 5, 14, 7, 9);
    return target;
  }
  std::string FolderLine() const { return fixture.appFolder() + "/\n"; }

  PackageFixture fixture;
};

TEST_F(InstalledFiles, ExecutableLineWithAndWithoutVersion) {
  AddFixture("app64.exe", "app.exe");  // product version "1, 0, 0, 1"
  EXPECT_EQ(fixture.package.ListInstalledFiles("exe", 1), FolderLine() + "\tapp.exe\t1. 0. 0. 1\t05/03/2008  14:07:09\n");
  EXPECT_EQ(fixture.package.ListInstalledFiles("exe", 0), FolderLine() + "\tapp.exe\t\t05/03/2008  14:07:09\n");
  EXPECT_TRUE(fixture.boxes().empty());
}

TEST_F(InstalledFiles, FileWithoutVersionAndFolderNamedLikeAFileAreListed) {
  AddFixture("noresource.exe", "plain.exe");
  const fs::path folder = fs::path(fixture.appFolder()) / "tools.exe";
  fs::create_directory(folder);
  Touch(folder, 2008, 3, 5, 14, 7, 9);
  const std::string listing = fixture.package.ListInstalledFiles("exe", 1);
  EXPECT_NE(listing.find("\tplain.exe\t\t05/03/2008  14:07:09\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\ttools.exe\t\t05/03/2008  14:07:09\n"), std::string::npos) << listing;
}

TEST_F(InstalledFiles, ExtensionMatchesWithoutRegardToCaseAndOnlyAtTheEnd) {
  AddFixture("app64.exe", "SETUP.EXE");
  AddFixture("app64.exe", "setup.exe.bak");
  AddFixture("lib64.dll", "core.dll");
  const std::string listing = fixture.package.ListInstalledFiles("exe", 0);
  EXPECT_EQ(listing, FolderLine() + "\tSETUP.EXE\t\t05/03/2008  14:07:09\n");
}

TEST_F(InstalledFiles, NoMatchShowsCannotFindFilesAndKeepsTheFolderLine) {
  AddFixture("app64.exe", "app.exe");
  EXPECT_EQ(fixture.package.ListInstalledFiles("dll", 0), FolderLine());
  ASSERT_EQ(fixture.boxes().size(), 1u);
  EXPECT_EQ(fixture.boxes()[0], "Error|Cannot find files");
}

TEST_F(InstalledFiles, MissingFolderShowsCannotFindFiles) {
  fixture.Registry().SetMachineString("PathApplications", (fixture.appFolder() + "/gone").c_str());
  EXPECT_EQ(fixture.package.ListInstalledFiles("exe", 1), fixture.appFolder() + "/gone/\n");
  ASSERT_EQ(fixture.boxes().size(), 1u);
  EXPECT_EQ(fixture.boxes()[0], "Error|Cannot find files");
}

// A stored folder that the path object refuses (too long for it) leaves the
// folder empty: the listing says it cannot find files and never searches the
// root folder in its place.
TEST_F(InstalledFiles, UnusableStoredFolderIsNeverReplacedByTheRoot) {
  const std::string tooLong = "/" + std::string(256, 'a') + "/";
  fixture.Registry().SetMachineString("PathApplications", tooLong.c_str());
  const std::string listing = fixture.package.ListInstalledFiles("*", 0);
  EXPECT_EQ(listing.find("\tetc\t"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\tusr\t"), std::string::npos) << listing;
  ASSERT_EQ(fixture.boxes().size(), 1u);
  EXPECT_EQ(fixture.boxes()[0], "Error|Cannot find files");
}

// Names unpacked from archives made on Windows may hold a backslash, or a
// colon as their second character. Each is the name of its own file: it
// shows that file's version and date, never those of the file its last part
// or the part after the colon would name.
TEST_F(InstalledFiles, NamesWithBackslashOrColonShowTheirOwnFilesData) {
  struct Case {
    const char* unversioned;  // installed from a file without version
    const char* versioned;    // the name a path object would make of it
  };
  const Case cases[] = {{"a\\b.exe", "b.exe"}, {"c:d.exe", "d.exe"}, {"x\\y\\z.exe", "z.exe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unversioned);
    const fs::path plain = AddFixture("noresource.exe", c.unversioned);
    Touch(plain, 2001, 2, 3, 4, 5, 6);
    AddFixture("app64.exe", c.versioned);
    const std::string listing = fixture.package.ListInstalledFiles("exe", 1);
    EXPECT_NE(listing.find(std::string("\t") + c.unversioned + "\t\t03/02/2001  04:05:06\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(std::string("\t") + c.versioned + "\t1. 0. 0. 1\t05/03/2008  14:07:09\n"),
              std::string::npos)
        << listing;
    fs::remove(plain);
    fs::remove(fs::path(fixture.appFolder()) / c.versioned);
  }
}

}  // namespace

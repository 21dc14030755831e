/*
 * Checks how LibFilePath lists a folder. ListFiles and ListSubFolders search the folder part of
 * the path and return a count, while GetFile and GetSubFolder hand out one LibFilePath per entry
 * by index and give nullptr outside the list. The fixture builds a temporary folder whose mix of
 * programs, hidden entries and look-alike folders shows what each listing takes. The tests pin the
 * order of calls: the first GetFile lists once if nothing was listed, and later changes need an
 * explicit listing or ClearFiles. Setters keep the lists, while copies and SetPath start without
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/FileSystem.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The name of a folder entry as the object composes it: with the system's separator.
std::string AsFolder(const std::string& text) { return text + platform::kPathSeparator; }

// An application folder: two programs, a hidden one, a text file, a file
// whose name holds a backslash, and three sub-folders (one named like a
// program, one hidden).
class ListFolder : public ::testing::Test {
 protected:
  // "tools.exe" is a folder, so a file pattern that matches its name shows that folders stay out
  // of file lists; the name holding a backslash is only made where the file system allows one.
  void SetUp() override {
    for (const char* name : {"app.exe", "TOOL.EXE", ".hidden.exe", "readme.txt"}) m_dir.WriteFile(name, "x");
#ifndef _WIN32  // no Windows name holds a backslash
    m_dir.WriteFile(R"(odd\name.exe)", "x");
#endif
    for (const char* name : {"sub", "tools.exe", ".config"}) fs::create_directory(m_dir.path() / name);
  }
  std::string Folder() const { return m_dir.str() + "/"; }

  // The loop bound calls ListSubFolders on every pass and so searches again each time; the count
  // stays the same because nothing changes the folder meanwhile. Results go into sets so
  // comparisons do not depend on listing order.
  std::set<std::string> SubFolders(LibFilePath& path) {
    std::set<std::string> found;
    for (std::int32_t i = 0; i < path.ListSubFolders(); ++i) found.insert(path.GetSubFolder(i)->GetFullPath());
    return found;
  }
  std::set<std::string> Files(LibFilePath& path) {
    std::set<std::string> found;
    const std::int32_t count = path.ListFiles();
    for (std::int32_t i = 0; i < count; ++i) found.insert(path.GetFile(i)->GetFullPath());
    return found;
  }

  testsupport::TempDir m_dir;
};

TEST_F(ListFolder, SubFoldersIncludeDotEntriesAndHiddenFolders) {
  // The file name part plays no role in folder listing: with "ignored.txt" there, all five folders
  // still come back, including "." and "..", the hidden one and the one named like a program.
  LibFilePath path((Folder() + "ignored.txt").c_str());
  const std::set<std::string> expected = {AsFolder(Folder() + "."), AsFolder(Folder() + ".."),
                                          AsFolder(Folder() + "sub"), AsFolder(Folder() + "tools.exe"),
                                          AsFolder(Folder() + ".config")};
  EXPECT_EQ(SubFolders(path), expected);
  EXPECT_EQ(path.GetSubFolderCount(), 5);
  // Each entry is a folder path object of its own.
  LibFilePath* sub = nullptr;
  for (std::int32_t i = 0; i < path.GetSubFolderCount(); ++i) {
    if (std::string(path.GetSubFolder(i)->GetDirectory()).ends_with(AsFolder("sub"))) sub = path.GetSubFolder(i);
  }
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->GetFileName(), "");
}

TEST_F(ListFolder, WithoutFolderTheCurrentDirectoryIsListedAndEntriesStayRelative) {
  const fs::path previous = fs::current_path();
  // With no folder part the current directory is searched and entries carry no folder prefix; the
  // directory is restored before any check, so later tests do not run inside the temporary folder.
  fs::current_path(m_dir.path());
  LibFilePath path("*.exe");
  const std::set<std::string> folders = SubFolders(path);
  const std::set<std::string> files = Files(path);
  fs::current_path(previous);
  EXPECT_EQ(folders, (std::set<std::string>{AsFolder("."), AsFolder(".."), AsFolder("sub"), AsFolder("tools.exe"),
                                            AsFolder(".config")}));
  // "TOOL.EXE" matching "*.exe" shows the match ignores case, while ".hidden.exe" and the
  // "tools.exe" folder stay out.
  EXPECT_EQ(files, (std::set<std::string>{"app.exe", "TOOL.EXE"}));
}

TEST_F(ListFolder, FilesMatchThePatternAndLeaveOutHiddenEntriesAndFolders) {
  struct Case {
    const char* fileName;
    std::set<std::string> expected;
  } const cases[] = {
      {"*.exe", {"app.exe", "TOOL.EXE"}},
      {"*.*", {"app.exe", "TOOL.EXE", "readme.txt"}},
      {"app.exe", {"app.exe"}},
      {"*.dll", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    LibFilePath path(Folder().c_str());
    path.SetFileName(c.fileName);
    std::set<std::string> expected;
    for (const std::string& name : c.expected) expected.insert(Folder() + name);
    const std::set<std::string> found = Files(path);
    EXPECT_EQ(found, expected);
    for (std::int32_t i = 0; i < path.GetFileCount(); ++i) EXPECT_TRUE(path.GetFile(i)->Exists());
  }
}

#ifndef _WIN32
TEST_F(ListFolder, EntryNamesTheSplittingRuleWouldTakeApartAreLeftOut) {
  testsupport::TraceCapture trace;
  LibFilePath path((Folder() + "*.exe").c_str());
  path.ListFiles();
  for (std::int32_t i = 0; i < path.GetFileCount(); ++i) {
    // Off Windows a backslash counts as a separator when text is parsed, so "odd\name.exe" would
    // come back with the name "name" and point at another file; the listing leaves it out and
    // traces a message about the separator.
    EXPECT_STRNE(path.GetFile(i)->GetName(), "name") << "would name another file";
  }
  EXPECT_TRUE(trace.Contains("separator"));
}
#endif

TEST_F(ListFolder, GetFileListsOnceAndOnlyOnce) {
  LibFilePath path((Folder() + "*.dat").c_str());
  // The first GetFile lists because nothing was listed yet; that list, empty here, stands after
  // "new.dat" appears until ListFiles searches again. Indexes of -1 or past the count give
  // nullptr, and folders follow the same rule.
  EXPECT_EQ(path.GetFile(0), nullptr);
  EXPECT_EQ(path.GetFileCount(), 0);
  m_dir.WriteFile("new.dat", "x");
  EXPECT_EQ(path.GetFile(0), nullptr) << "the list made by the first call stands";
  EXPECT_EQ(path.ListFiles(), 1) << "an explicit listing searches again";
  ASSERT_NE(path.GetFile(0), nullptr);
  EXPECT_EQ(path.GetFile(1), nullptr);
  EXPECT_EQ(path.GetFile(-1), nullptr);

  LibFilePath folders(Folder().c_str());
  ASSERT_NE(folders.GetSubFolder(0), nullptr);
  const std::int32_t count = folders.GetSubFolderCount();
  fs::create_directory(m_dir.path() / "later");
  EXPECT_EQ(folders.GetSubFolder(count), nullptr);
  EXPECT_EQ(folders.ListSubFolders(), count + 1);
}

TEST_F(ListFolder, ListsSurviveSettersButNotSetPathOrCopies) {
  LibFilePath path((Folder() + "*.exe").c_str());
  ASSERT_EQ(path.ListFiles(), 2);
  ASSERT_EQ(path.ListSubFolders(), 5);

  // Changing the folder or file name keeps the lists already made, even though they no longer
  // match the path; copy construction, assignment and SetPath from another object start with none,
  // and SetPath from text drops them.
  path.SetFolder("/elsewhere");
  path.SetFileName("x.y");
  EXPECT_EQ(path.GetFileCount(), 2);
  EXPECT_EQ(path.GetSubFolderCount(), 5);

  const LibFilePath copy(path);
  LibFilePath assigned;
  assigned = path;
  LibFilePath set;
  set.SetPath(path);
  const LibFilePath* const copies[] = {&copy, &assigned, &set};
  for (const LibFilePath* other : copies) {
    EXPECT_EQ(other->GetFileCount(), 0);
    EXPECT_EQ(other->GetSubFolderCount(), 0);
  }
  path.SetPath("/another/path");
  EXPECT_EQ(path.GetFileCount(), 0);
  EXPECT_EQ(path.GetSubFolderCount(), 0);
}

TEST_F(ListFolder, ClearDropsTheListSoTheNextGetListsAgain) {
  LibFilePath path((Folder() + "*.dat").c_str());
  EXPECT_EQ(path.GetFile(0), nullptr);
  m_dir.WriteFile("new.dat", "x");
  path.ClearFiles();
  EXPECT_NE(path.GetFile(0), nullptr);
}

TEST_F(ListFolder, UnsearchableOrOverlongFoldersListNothing) {
  LibFilePath missing((Folder() + "missing/*.*").c_str());
  EXPECT_EQ(missing.ListFiles(), 0);
  EXPECT_EQ(missing.ListSubFolders(), 0);

  // A folder text of 257 characters: the pattern "<folder>*.*" would not fit,
  // and must not turn into a search of the current directory.
  LibFilePath overlong;
  overlong.SetDrive("C:");
  // The two-character drive and the 255-character directory make 257 characters, so adding "*.*"
  // would make 260. The current directory is the fixture folder, which has five subfolders, so a
  // search that fell back to it would give a nonzero count.
  overlong.SetDirectory((std::string(254, 'd') + "/").c_str());
  ASSERT_EQ(std::string(overlong.GetDirectory()).size(), 255u);
  const fs::path previous = fs::current_path();
  fs::current_path(m_dir.path());
  const std::int32_t count = overlong.ListSubFolders();
  fs::current_path(previous);
  EXPECT_EQ(count, 0);
}

TEST_F(ListFolder, ExistsTestsTheFileItself) {
  const std::string file = Folder() + "app.exe";
  struct Case {
    std::string path;
    bool exists;
  } const cases[] = {
      {file, true},
      {Folder() + "missing.exe", false},
#ifndef _WIN32
      {"/" + file, true},  // "//tmp/..." is a network-form path; the test still looks at that file
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LibFilePath path(c.path.c_str());
    path.GetFolderPath();
    const std::string composed = path.GetFolderPath();
    EXPECT_EQ(path.Exists(), c.exists);
    EXPECT_EQ(path.GetFolderPath(), composed);
  }
#ifndef _WIN32
  LibFilePath network(("/" + file).c_str());
  EXPECT_TRUE(network.IsNetworkPath());
#endif

  LibFilePath overlong(file.c_str());
  // A 255-character name is accepted as a part, but with the folder and ".exe" around it the full
  // path cannot be composed within 259 characters, so Exists reports false.
  overlong.SetName(std::string(255, 'n').c_str());
  EXPECT_FALSE(overlong.Exists());
}

}  // namespace

/*
 * Tests how LibFilePath splits a path into network prefix, drive, directory, name and extension,
 * and how it composes those parts back into full, folder, file-name and quoted texts. Setters
 * replace one part each and add a separator where one is missing. Directory, name and extension
 * each hold 255 characters, the prefix 39 and the drive 2, and composed texts are limited to 259.
 * Input that does not fit is refused whole with a trace, and a composition that would exceed the
 * limit comes back empty. Null arguments assert in debug builds and change nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/FileSystem.h"
#include "TestSupport.h"

namespace {

// The separator the object appends is the system's: '/' on Linux, '\' on
// Windows. Expectations write it as '|'.
std::string Appended(std::string text) {
  // Expectations write '|' where the object appends its own separator, so one text serves both
  // systems: "/data|" becomes "/data/" on Linux.
  std::replace(text.begin(), text.end(), '|', platform::kPathSeparator);
  return text;
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// One field per getter, so a whole split can be written as one braced list and compared part by
// part.
struct Parts {
  std::string prefix;
  bool network;
  std::string drive;
  std::string directory;
  std::string name;
  std::string extension;
};

Parts PartsOf(const LibFilePath& path) {
  return {path.GetNetworkPrefix(), path.IsNetworkPath(), path.GetDrive(),
          path.GetDirectory(),     path.GetName(),       path.GetExtension()};
}

void ExpectParts(const LibFilePath& path, const Parts& expected) {
  EXPECT_EQ(path.GetNetworkPrefix(), expected.prefix);
  EXPECT_EQ(path.IsNetworkPath(), expected.network);
  EXPECT_EQ(path.GetDrive(), expected.drive);
  EXPECT_EQ(path.GetDirectory(), expected.directory);
  EXPECT_EQ(path.GetName(), expected.name);
  EXPECT_EQ(path.GetExtension(), expected.extension);
}

// The extension starts at the last point, so "archive.tar.gz" splits into "archive.tar" and ".gz",
// and ".bashrc" is all extension with an empty name. A network prefix needs a separator after the
// server name, so "\\server" alone is a directory "\\" and a name. '/' and '\' both separate, even
// mixed in one path, and multi-byte characters are kept as ordinary bytes.
TEST(LibFilePathParsing, SplitsIntoPartsAndComposesBack) {
  struct Case {
    const char* text;
    Parts parts;
    const char* folder;
    const char* fileName;
  } const cases[] = {
      {R"(\\server\share\dir\file.txt)", {R"(\\server)", true, "", R"(\share\dir\)", "file", ".txt"},
       R"(\\server\share\dir\)", "file.txt"},
      {"//server/share/dir/file.txt", {"//server", true, "", "/share/dir/", "file", ".txt"}, "//server/share/dir/",
       "file.txt"},
      {R"(\\server)", {"", false, "", R"(\\)", "server", ""}, R"(\\)", "server"},
      {R"(C:\Program Files\x.y\readme)", {"", false, "C:", R"(\Program Files\x.y\)", "readme", ""},
       R"(C:\Program Files\x.y\)", "readme"},
      {"archive.tar.gz", {"", false, "", "", "archive.tar", ".gz"}, "", "archive.tar.gz"},
      {"/usr/lib/libx.so.1", {"", false, "", "/usr/lib/", "libx.so", ".1"}, "/usr/lib/", "libx.so.1"},
      {R"(a/b\c.d)", {"", false, "", R"(a/b\)", "c", ".d"}, R"(a/b\)", "c.d"},
      {"/home/user/.bashrc", {"", false, "", "/home/user/", "", ".bashrc"}, "/home/user/", ".bashrc"},
      {"dir/", {"", false, "", "dir/", "", ""}, "dir/", ""},
      {"name.", {"", false, "", "", "name", "."}, "", "name."},
      {"/données/été.txt", {"", false, "", "/données/", "été", ".txt"}, "/données/", "été.txt"},
      {"/data/*.*", {"", false, "", "/data/", "*", ".*"}, "/data/", "*.*"},
      {"", {"", false, "", "", "", ""}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LibFilePath path(c.text);
    ExpectParts(path, c.parts);
    EXPECT_STREQ(path.GetFullPath(), c.text);
    EXPECT_STREQ(path.GetFolderPath(), c.folder);
    EXPECT_STREQ(path.GetFileName(), c.fileName);
    EXPECT_EQ(std::string(path.GetQuotedFullPath()), "\"" + std::string(c.text) + "\"");
  }
}

// Registry key paths are held in the parts and read back whole: they must
// come back unchanged, whatever points, blanks or trailing names they hold.
TEST(LibFilePathParsing, RegistryKeyPathsComeBackUnchanged) {
  const std::string base = R"(Software\Trabeq\OLMIRA)";
  // The keys hold points, blanks, trailing separators, a slash and a colon that could read as
  // extensions, drives or names; however they split, the full path must compose back to the same
  // text. The last two sit at the limits: base, a backslash and 259 - base - 1 letters make 259
  // characters, and 254 letters plus a backslash make a 255-character directory.
  const std::string cases[] = {
      base,
      base + R"(\Sessions\default)",
      base + R"(\Sessions\a.b)",
      base + R"(\Sessions\a.b.c)",
      base + R"(\v1.2\x)",
      base + R"(\trailing.)",
      base + R"(\.)",
      base + R"(\..)",
      base + R"(\.hidden)",
      base + R"(\with space\x y.z w)",
      base + R"(\Sessions\)",
      base + R"(\a/b)",
      "Software",
      "x:y",
      base + "\\" + Repeat('k', 259 - base.size() - 1),  // 259 characters, name of the largest size
      Repeat('d', 254) + R"(\x.y)",                      // directory of 255 characters
  };
  for (const std::string& key : cases) {
    SCOPED_TRACE(key);
    LibFilePath path(key.c_str());
    EXPECT_EQ(path.GetFullPath(), key);
  }
  LibFilePath product(base.c_str());
  // With no point in the last name, it becomes the name with an empty extension, and everything
  // before it becomes the directory.
  ExpectParts(product, {"", false, "", R"(Software\Trabeq\)", "OLMIRA", ""});

  // Every length up to the limit: a growing last name, then a growing depth
  // of names with points in them.
  for (std::size_t length = base.size() + 5; length <= LibFilePath::kMaxPathLength; ++length) {
    // The key is base, a backslash, length - base - 4 letters and ".ab", which adds up to length
    // exactly; starting at base + 5 leaves one letter, so every total length up to kMaxPathLength
    // is tried.
    const std::string key = base + "\\" + Repeat('n', length - base.size() - 4) + ".ab";
    ASSERT_EQ(key.size(), length);
    LibFilePath path(key.c_str());
    ASSERT_EQ(path.GetFullPath(), key);
  }
  // Each step adds "\a.b", four characters, while the key stays at most 255, so the path grows
  // deeper in directories whose names hold points.
  for (std::string key = base; key.size() + 4 <= 255; key += "\\a.b") {
    LibFilePath path(key.c_str());
    ASSERT_EQ(path.GetFullPath(), key);
  }
}

TEST(LibFilePathParts, SettersReplaceOnePartAndAppendTheirSeparator) {
  struct Case {
    const char* label;
    const char* start;
    std::function<void(LibFilePath&)> change;
    // SetFolder and SetDirectory add the system's separator unless the text already ends in '/' or
    // '\'. An empty folder clears drive and directory, and AppendDirectory does not double a
    // separator between old and new. An empty extension still leaves the point, and SetName takes
    // "a.b" whole as the name. SetFileName drops the folder of its argument. A lone drive letter
    // gets its colon, and a drive is ignored on network paths.
    std::string full;
  } const cases[] = {
      {"folder on an empty object", "", [](LibFilePath& p) { p.SetFolder("/data"); }, Appended("/data|")},
      {"then all files", "", [](LibFilePath& p) { p.SetFolder("/data"); p.SetFileName("*.*"); }, Appended("/data|*.*")},
      {"folder ending with a backslash", "", [](LibFilePath& p) { p.SetFolder(R"(C:\data\)"); }, R"(C:\data\)"},
      {"folder with a drive", "x.txt", [](LibFilePath& p) { p.SetFolder(R"(D:\in)"); }, Appended(R"(D:\in|x.txt)")},
      {"empty folder", "/a/b.c", [](LibFilePath& p) { p.SetFolder(""); }, "b.c"},
      {"folder keeps a network prefix", R"(\\server\share\f.txt)",
       [](LibFilePath& p) { p.SetFolder(R"(\other\dir\)"); }, R"(\\server\other\dir\f.txt)"},
      {"append to an empty directory", "", [](LibFilePath& p) { p.AppendDirectory(R"(\sub)"); }, Appended("|sub|")},
      {"append a plain name", R"(\data\)", [](LibFilePath& p) { p.AppendDirectory("sub"); }, Appended(R"(\data\sub|)")},
      {"append with separators", "/data/", [](LibFilePath& p) { p.AppendDirectory("/sub/"); }, "/data/sub/"},
      {"append keeps the name", "/data/f.txt", [](LibFilePath& p) { p.AppendDirectory("sub"); }, Appended("/data/sub|f.txt")},
      {"directory gets a separator", "f.txt", [](LibFilePath& p) { p.SetDirectory("dir"); }, Appended("dir|f.txt")},
      {"directory keeps its backslash", "f.txt", [](LibFilePath& p) { p.SetDirectory(R"(a\b\)"); }, R"(a\b\f.txt)"},
      {"extension without point", "/d/f.doc", [](LibFilePath& p) { p.SetExtension("txt"); }, "/d/f.txt"},
      {"extension with point", "/d/f.doc", [](LibFilePath& p) { p.SetExtension(".txt"); }, "/d/f.txt"},
      {"empty extension", "/d/f.doc", [](LibFilePath& p) { p.SetExtension(""); }, "/d/f."},
      {"name unchanged", "/d/f.doc", [](LibFilePath& p) { p.SetName("a.b"); }, "/d/a.b.doc"},
      {"file name ignores its folder", "/d/f.doc", [](LibFilePath& p) { p.SetFileName(R"(C:\x\y.z)"); }, "/d/y.z"},
      {"file name without extension", "/d/f.doc", [](LibFilePath& p) { p.SetFileName("readme"); }, "/d/readme"},
      {"drive", R"(\x\f)", [](LibFilePath& p) { p.SetDrive("C:"); }, R"(C:\x\f)"},
      {"drive letter alone gets its colon", R"(\x\f)", [](LibFilePath& p) { p.SetDrive("E"); }, R"(E:\x\f)"},
      {"drive is ignored on a network path", R"(\\s\x\f)", [](LibFilePath& p) { p.SetDrive("C:"); }, R"(\\s\x\f)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LibFilePath path(c.start);
    c.change(path);
    EXPECT_EQ(path.GetFullPath(), c.full);
  }
  LibFilePath quoted("/a b/c.txt");
  EXPECT_STREQ(quoted.GetQuotedFullPath(), "\"/a b/c.txt\"");
}

TEST(LibFilePathParts, ComposedTextMayBeFedBackToTheSameObject) {
  LibFilePath path("/data/sub/file.txt");
  // The getters' texts are fed straight back into the same object, so each setter has to take in
  // its argument before it rewrites the parts that argument came from.
  path.SetPath(path.GetFullPath());
  EXPECT_STREQ(path.GetFullPath(), "/data/sub/file.txt");
  path.ParsePath(path.GetFullPath());
  EXPECT_STREQ(path.GetFullPath(), "/data/sub/file.txt");
  path.SetFolder(path.GetFolderPath());
  path.SetFileName(path.GetFileName());
  EXPECT_STREQ(path.GetFullPath(), "/data/sub/file.txt");
}

TEST(LibFilePathParts, CopiesCarryTheParts) {
  LibFilePath source(R"(\\server\share\f.txt)");
  const LibFilePath copy(source);
  LibFilePath assigned("/old/x");
  assigned = source;
  LibFilePath set("/old/x");
  set.SetPath(source);
  const LibFilePath* const copies[] = {&copy, &assigned, &set};
  for (const LibFilePath* path : copies) {
    ExpectParts(*path, PartsOf(source));
  }
  set.SetPath(set);
  ExpectParts(set, PartsOf(source));
}

// Input that does not fit a part is refused whole; nothing is cut.
TEST(LibFilePathCapacity, InputAtEachLimitIsTakenAndBeyondItRefused) {
  struct Case {
    std::string label;
    std::function<void(LibFilePath&)> change;
    std::string expectedFull;  // "" when refused on an empty object
  };
  // name255 fills a name part exactly, and dir253 is 254 characters, one short of a full directory
  // until a separator follows.
  const std::string name255 = Repeat('n', 255);
  const std::string dir253 = "/" + Repeat('d', 253);
  // "/ab/" plus 255 letters is 259 characters and is taken, while "/abc/" plus 255 is 260 and
  // refused; "\\" plus 37 letters is a prefix of 39. SetDirectory with 254 letters gains a
  // separator to reach 255, and 255 letters would reach 256. Appending 253 letters to an empty
  // directory gives a separator, the letters and a separator, 255 in all. SetExtension with 254
  // letters adds its point to reach 255.
  const Case cases[] = {
      {"path of 259", [&](LibFilePath& p) { p.ParsePath(("/ab/" + name255).c_str()); }, "/ab/" + name255},
      {"path of 260", [&](LibFilePath& p) { p.ParsePath(("/abc/" + name255).c_str()); }, ""},
      {"set path of 260", [&](LibFilePath& p) { p.SetPath(("/abc/" + name255).c_str()); }, ""},
      {"directory of 255", [&](LibFilePath& p) { p.ParsePath((dir253 + "/x").c_str()); }, dir253 + "/x"},
      {"directory of 256", [&](LibFilePath& p) { p.ParsePath((dir253 + "d/x").c_str()); }, ""},
      {"name of 256", [&](LibFilePath& p) { p.ParsePath(("/n" + name255).c_str()); }, ""},
      {"extension of 255", [&](LibFilePath& p) { p.ParsePath(("/." + Repeat('e', 254)).c_str()); },
       "/." + Repeat('e', 254)},
      {"extension of 256", [&](LibFilePath& p) { p.ParsePath(("/." + Repeat('e', 255)).c_str()); }, ""},
      {"prefix of 39", [&](LibFilePath& p) { p.ParsePath((R"(\\)" + Repeat('s', 37) + R"(\x)").c_str()); },
       R"(\\)" + Repeat('s', 37) + R"(\x)"},
      {"prefix of 40", [&](LibFilePath& p) { p.ParsePath((R"(\\)" + Repeat('s', 38) + R"(\x)").c_str()); }, ""},
      {"drive of 2", [](LibFilePath& p) { p.SetDrive("C:"); }, "C:"},
      {"drive of 3", [](LibFilePath& p) { p.SetDrive("C:x"); }, ""},
      {"set directory 254 + separator", [&](LibFilePath& p) { p.SetDirectory(Repeat('d', 254).c_str()); },
       Repeat('d', 254) + Appended("|")},
      {"set directory 255 + separator", [&](LibFilePath& p) { p.SetDirectory(Repeat('d', 255).c_str()); }, ""},
      {"set directory 255 ending with one", [&](LibFilePath& p) { p.SetDirectory((dir253 + "/").c_str()); },
       dir253 + "/"},
      {"set directory 256", [&](LibFilePath& p) { p.SetDirectory((dir253 + "d/").c_str()); }, ""},
      {"append to 255", [&](LibFilePath& p) { p.AppendDirectory(Repeat('a', 253).c_str()); },
       Appended("|" + Repeat('a', 253) + "|")},
      {"append to 256", [&](LibFilePath& p) { p.AppendDirectory(Repeat('a', 254).c_str()); }, ""},
      {"name of 255", [&](LibFilePath& p) { p.SetName(name255.c_str()); }, name255},
      {"set name of 256", [&](LibFilePath& p) { p.SetName((name255 + "n").c_str()); }, ""},
      {"extension 254 + point", [](LibFilePath& p) { p.SetExtension(Repeat('e', 254).c_str()); },
       "." + Repeat('e', 254)},
      {"extension 255 + point", [](LibFilePath& p) { p.SetExtension(Repeat('e', 255).c_str()); }, ""},
      {"extension 256 with point", [](LibFilePath& p) { p.SetExtension(("." + Repeat('e', 255)).c_str()); }, ""},
      {"folder of 255", [&](LibFilePath& p) { p.SetFolder(dir253.c_str()); }, dir253 + Appended("|")},
      {"folder of 256", [&](LibFilePath& p) { p.SetFolder((dir253 + "d").c_str()); }, ""},
      {"folder over 259", [&](LibFilePath& p) { p.SetFolder(Repeat('f', 300).c_str()); }, ""},
      {"file name of 255", [&](LibFilePath& p) { p.SetFileName(("/x/" + name255).c_str()); }, name255},
      {"file name of 256", [&](LibFilePath& p) { p.SetFileName(("n" + name255).c_str()); }, ""},
      {"file extension of 256", [](LibFilePath& p) { p.SetFileName(("n." + Repeat('e', 255)).c_str()); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own trace capture, and a "does not fit" message is expected exactly when
    // the change was refused.
    testsupport::TraceCapture trace;
    LibFilePath path;
    c.change(path);
    EXPECT_EQ(path.GetFullPath(), c.expectedFull);
    EXPECT_EQ(trace.Contains("does not fit"), c.expectedFull.empty());
  }
}

TEST(LibFilePathCapacity, RefusedInputLeavesNoPartOfAnotherPath) {
  const std::string tooLong = "/abc/" + Repeat('n', 255);
  LibFilePath parsed("/old/file.txt");
  parsed.ParsePath(tooLong.c_str());
  // A refused parse leaves every part empty rather than keeping the old path, while the refused
  // setters below leave the earlier path whole.
  ExpectParts(parsed, {"", false, "", "", "", ""});

  LibFilePath set("/old/file.txt");
  set.SetFolder(Repeat('f', 300).c_str());
  set.SetName(Repeat('n', 256).c_str());
  set.AppendDirectory(Repeat('a', 255).c_str());
  EXPECT_STREQ(set.GetFullPath(), "/old/file.txt");
}

TEST(LibFilePathCapacity, CompositionBeyond259CharactersIsEmpty) {
  // A 254-letter directory plus its separator is 255, so a four-letter name makes 259 and a
  // five-letter one 260. The quoted form counts its two quotes, so 257 inside fits and 258 does
  // not. A 39-character prefix with a 255-character directory, and a 255-character name with a
  // 255-character extension, are both far past 259.
  struct Case {
    const char* label;
    std::function<void(LibFilePath&)> build;
    std::function<const char*(LibFilePath&)> compose;
    std::size_t expectedLength;  // 0: empty
  } const cases[] = {
      {"full path of 259",
       [](LibFilePath& p) { p.SetDirectory(Repeat('d', 254).c_str()); p.SetName("abcd"); },
       [](LibFilePath& p) { return p.GetFullPath(); }, 259},
      {"full path of 260",
       [](LibFilePath& p) { p.SetDirectory(Repeat('d', 254).c_str()); p.SetName("abcde"); },
       [](LibFilePath& p) { return p.GetFullPath(); }, 0},
      {"quoted, 257 inside",
       [](LibFilePath& p) { p.SetDirectory(Repeat('d', 254).c_str()); p.SetName("ab"); },
       [](LibFilePath& p) { return p.GetQuotedFullPath(); }, 259},
      {"quoted, 258 inside",
       [](LibFilePath& p) { p.SetDirectory(Repeat('d', 254).c_str()); p.SetName("abc"); },
       [](LibFilePath& p) { return p.GetQuotedFullPath(); }, 0},
      {"folder with a long prefix",
       [](LibFilePath& p) {
         p.ParsePath((R"(\\)" + Repeat('s', 37) + R"(\x)").c_str());
         p.SetDirectory(Repeat('d', 254).c_str());
       },
       [](LibFilePath& p) { return p.GetFolderPath(); }, 0},
      {"name and extension of 255 each",
       [](LibFilePath& p) { p.SetName(Repeat('n', 255).c_str()); p.SetExtension(Repeat('e', 254).c_str()); },
       [](LibFilePath& p) { return p.GetFileName(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LibFilePath path;
    c.build(path);
    // The capture starts after building, so only messages from the composition are counted.
    testsupport::TraceCapture trace;
    EXPECT_EQ(std::string(c.compose(path)).size(), c.expectedLength);
    EXPECT_EQ(trace.Contains("exceed"), c.expectedLength == 0);
  }
}

TEST(LibFilePathContract, NullTextsAreCallerErrorsThatChangeNothing) {
  // The cast picks the text overload of SetPath; each call then runs on a fresh object with its
  // own assert capture.
  const std::function<void(LibFilePath&)> calls[] = {
      [](LibFilePath& p) { p.SetPath(static_cast<const char*>(nullptr)); },
      [](LibFilePath& p) { p.ParsePath(nullptr); },
      [](LibFilePath& p) { p.SetDrive(nullptr); },
      [](LibFilePath& p) { p.SetDirectory(nullptr); },
      [](LibFilePath& p) { p.AppendDirectory(nullptr); },
      [](LibFilePath& p) { p.SetName(nullptr); },
      [](LibFilePath& p) { p.SetExtension(nullptr); },
      [](LibFilePath& p) { p.SetFolder(nullptr); },
      [](LibFilePath& p) { p.SetFileName(nullptr); },
  };
  for (const auto& call : calls) {
    testsupport::AssertCapture asserts;
    LibFilePath path("C:/data/f.txt");
    call(path);
    EXPECT_STREQ(path.GetFullPath(), "C:/data/f.txt");
#ifndef NDEBUG
    // Assertions fire only in builds without NDEBUG, so their count is checked only there, while
    // the unchanged path is checked in every build.
    EXPECT_EQ(asserts.count(), 1);
#endif
  }
}

TEST(LibFilePathContract, ReportsItsRuntimeClass) {
  LibFilePath path("/x");
  EXPECT_STREQ(path.GetRuntimeClassName(), "LibFilePath");
  std::string out;
  platform::DumpContext context(out);
  path.Dump(context);
  // Dump writes into the string held by the context, and only the start of its output is checked.
  EXPECT_EQ(out.rfind("a LibFilePath at ", 0), 0u);
}

}  // namespace

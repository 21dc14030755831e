#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform/Registry.h"
#include "TestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `arguments` (shell words) with no display of any kind.
Result RunTool(const std::string& arguments, const testsupport::TempDir& dir) {
  const std::string errPath = (dir.path() / "stderr.txt").string();
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(OLMIRA_TOOL) +
                              "' " + arguments + " 2>'" + errPath + "'";
  Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk;
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = testsupport::ReadFile(errPath);
  return result;
}

// Gives the private installation its folders, so that the report never
// reaches the computed data folder at the root of the file system.
void Provision(const testsupport::PrivateHives& hives) {
  const std::string root = hives.dir().str();
  std::filesystem::create_directories(root + "/apps");
  std::filesystem::create_directories(root + "/Records");
  std::string error;
  ASSERT_TRUE(regfile::ImportRegText("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n"
                                     "\"PathApplications\"=\"" + root + "/apps\"\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\r\n"
                                     "\"DefaultPath\"=\"" + root + "/Records/\"\r\n",
                                     "provision.reg", &error))
      << error;
  platform::RegCloseHives();
}

TEST(HeadlessCommand, HelpAndVersion) {
  testsupport::TempDir dir;
  const Result help = RunTool("--help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--report"), std::string::npos);
  EXPECT_NE(help.out.find("--output"), std::string::npos);
  const Result version = RunTool("--version", dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "OlmiraPackageCheck Version 1.0\n");
}

TEST(HeadlessCommand, ReportOnStandardOutputAndInAFileNeedsNoDisplay) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const Result shown = RunTool("--report", hives.dir());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("OLMIRA PACKAGE CHECKING\n=======================\n", 0), 0u);
  EXPECT_NE(shown.out.find("\nHKEY_CURRENT_USER\n-----------------\nSoftware\\Trabeq\\OLMIRA ("), std::string::npos);

  const std::string file = (hives.dir().path() / "report.txt").string();
  const Result saved = RunTool("--output '" + file + "'", hives.dir());
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  const std::string written = testsupport::ReadFile(file);
  EXPECT_EQ(written.rfind("OLMIRA PACKAGE CHECKING\n", 0), 0u);
  EXPECT_EQ(written.substr(written.size() - 2), "\n\n");
}

TEST(HeadlessCommand, SharedFilesThisUserCannotWriteAreNamed) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const std::string system = hives.dir().str() + "/system";
  testsupport::ScopedVariable missing("OLMIRA_SYSTEM_DIR", system);
  const Result warned = RunTool("--report", hives.dir());
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("warning: this user cannot write the files the suite's users share:\nEditor hand-off: "
                            "The folder of '" + system + "/tonvisca.ini' does not exist.\n"),
            std::string::npos)
      << warned.err;
  EXPECT_EQ(warned.out.rfind("OLMIRA PACKAGE CHECKING\n", 0), 0u);

  std::filesystem::create_directories(system);
  const Result clean = RunTool("--report", hives.dir());
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err.find("warning:"), std::string::npos) << clean.err;
}

TEST(HeadlessCommand, UnwritableOutputFailsClearly) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const Result result = RunTool("--report --output /nonexistent-folder/report.txt", hives.dir());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("cannot write the report to '/nonexistent-folder/report.txt'"), std::string::npos)
      << result.err;
}

TEST(HeadlessCommand, UnusableUserHiveShowsTheRegistryMessageAndChangesNothing) {
  testsupport::PrivateHives hives;
  const auto foreign = hives.dir().WriteFile("foreign.hive", "not a hive at all\n");
  const std::string before = testsupport::ReadFile(foreign);
  ::setenv("OLMIRA_USER_HIVE", foreign.c_str(), 1);
  const Result result = RunTool("--report", hives.dir());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(testsupport::ReadFile(foreign), before);
}

}  // namespace

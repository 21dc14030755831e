/*
 * Runs the built command-line tool through the shell as a child process, with display variables
 * removed, and checks its exit status, standard output, standard error and the files it writes.
 * Tests that need data make private hives, then Provision imports .reg text that points the
 * installation's applications and records folders inside the temporary folder and closes the hives
 * in this process. OversizedFiles is a parameterised suite: each file is grown past a read limit,
 * and the test checks that it is refused by name and limit and that neither the file nor the
 * registry changes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Ini.h"
#include "Platform/Registry.h"
#include "TestSupport.h"
#include "olmira-reg/RegFile.h"

namespace {

// status stays -1 when popen fails or the child did not exit normally. out is the captured
// standard output, and err is read back from a file.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `arguments` (shell words) with no display of any kind,
// after the shell commands `setup` (limits for the tool's process).
Result RunTool(const std::string& arguments, const testsupport::TempDir& dir, const std::string& setup = "") {
  // Standard error goes to a file in dir, not to the pipe, so the two streams stay apart; each run
  // overwrites that file.
  const std::string errPath = (dir.path() / "stderr.txt").string();
  // Only the tool's path is quoted here. arguments is pasted in as shell words, so callers quote
  // their own paths. setup comes first, so its ulimit and trap apply to the shell that starts the
  // tool.
  const std::string command = setup + "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(OLMIRA_TOOL) +
                              "' " + arguments + " 2>'" + errPath + "'";
  Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk;
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  // A child ended by a signal has no exit code and is recorded as -1.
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
  // The .reg text uses CRLF line ends. The root path is inserted unquoted and unescaped, and
  // DefaultPath ends with a '/'.
  ASSERT_TRUE(regfile::ImportRegText("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\Software\\Trabeq\\OLMIRA]\r\n"
                                     "\"PathApplications\"=\"" + root + "/apps\"\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Sessions\\default]\r\n"
                                     "\"DefaultPath\"=\"" + root + "/Records/\"\r\n",
                                     "provision.reg", &error))
      << error;
  // Closes the hives in this process after the import, as every test here does after touching the
  // registry and before the tool runs.
  platform::RegCloseHives();
}

TEST(HeadlessCommand, HelpAndVersion) {
  testsupport::TempDir dir;
  const Result help = RunTool("--help", dir);
  EXPECT_EQ(help.status, 0);
  // The help must mention both report options.
  EXPECT_NE(help.out.find("--report"), std::string::npos);
  EXPECT_NE(help.out.find("--output"), std::string::npos);
  const Result version = RunTool("--version", dir);
  EXPECT_EQ(version.status, 0);
  // The version line must match exactly, trailing newline included.
  EXPECT_EQ(version.out, "OlmiraPackageCheck Version 1.0\n");
}

TEST(HeadlessCommand, ReportOnStandardOutputAndInAFileNeedsNoDisplay) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const Result shown = RunTool("--report", hives.dir());
  ASSERT_EQ(shown.status, 0) << shown.err;
  // rfind(x, 0) == 0 is a prefix test: the report must start with its title and underline.
  EXPECT_EQ(shown.out.rfind("OLMIRA PACKAGE CHECKING\n=======================\n", 0), 0u);
  EXPECT_NE(shown.out.find("\nHKEY_CURRENT_USER\n-----------------\nSoftware\\Trabeq\\OLMIRA ("), std::string::npos);

  const std::string file = (hives.dir().path() / "report.txt").string();
  // --output alone writes the report to the file and leaves standard output empty.
  const Result saved = RunTool("--output '" + file + "'", hives.dir());
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  const std::string written = testsupport::ReadFile(file);
  EXPECT_EQ(written.rfind("OLMIRA PACKAGE CHECKING\n", 0), 0u);
  // The written report ends with a blank line.
  EXPECT_EQ(written.substr(written.size() - 2), "\n\n");
}

TEST(HeadlessCommand, SharedFilesThisUserCannotWriteAreNamed) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const std::string system = hives.dir().str() + "/system";
  // The variable is set in this process, and the tool inherits it through popen. It points at a
  // folder that does not exist yet.
  testsupport::ScopedVariable missing("OLMIRA_SYSTEM_DIR", system);
  const Result warned = RunTool("--report", hives.dir());
  EXPECT_EQ(warned.status, 0) << warned.err;
  // The warning names the hand-off file's missing folder but does not change the exit code, and
  // the report is still printed.
  EXPECT_NE(warned.err.find("warning: this user cannot write the files the suite's users share:\nEditor hand-off: "
                            "The folder of '" + system + "/tonvisca.ini' does not exist.\n"),
            std::string::npos)
      << warned.err;
  EXPECT_EQ(warned.out.rfind("OLMIRA PACKAGE CHECKING\n", 0), 0u);

  // Once the folder exists, the same run gives no warning.
  std::filesystem::create_directories(system);
  const Result clean = RunTool("--report", hives.dir());
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err.find("warning:"), std::string::npos) << clean.err;
}

// A target in a missing folder must give a nonzero exit and a message that names the path.
TEST(HeadlessCommand, UnwritableOutputFailsClearly) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const Result result = RunTool("--report --output /nonexistent-folder/report.txt", hives.dir());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("cannot write the report to '/nonexistent-folder/report.txt'"), std::string::npos)
      << result.err;
}

// A write that fails half way (here the file-size limit, as a full disk
// would) leaves the previous report as it was and no temporary file behind.
TEST(HeadlessCommand, FailedOutputKeepsThePreviousReport) {
  testsupport::PrivateHives hives;
  Provision(hives);
  // A user tree whose report passes the limit of 256 kB by far; the hives
  // themselves need no more than some pages of writes for the run.
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
  // Each key and its 150-character value take about 216 bytes of text, so 2000 keys make about 430
  // kB, far past the 256 kB limit.
  for (int i = 0; i < 2000; ++i) {
    reg += "[HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\\Bulk\\Key" + std::to_string(i) + "]\r\n\"Text\"=\"" +
           std::string(150, 't') + "\"\r\n";
  }
  std::string error;
  ASSERT_TRUE(regfile::ImportRegText(reg, "bulk.reg", &error)) << error;
  platform::RegCloseHives();
  // The old report is the only entry in "out", so any temporary file left behind would show up in
  // the count below.
  const auto previous = hives.dir().WriteFile("out/report.txt", "the previous report\n");
  // trap '' XFSZ ignores the file-size signal, so a write past ulimit -f fails with an error
  // instead of killing the tool, and the tool exits with 1.
  const Result result = RunTool("--output '" + previous.string() + "'", hives.dir(), "trap '' XFSZ; ulimit -f 256; ");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write the report to '" + previous.string() + "'"), std::string::npos)
      << result.err;
  EXPECT_EQ(testsupport::ReadFile(previous), "the previous report\n");
  std::size_t entries = 0;
  // Exactly one entry means the old report alone, with no temporary file left.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(previous.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // The same command without the limit replaces it whole.
  const Result replaced = RunTool("--output '" + previous.string() + "'", hives.dir());
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(testsupport::ReadFile(previous).rfind("OLMIRA PACKAGE CHECKING\n", 0), 0u);
}

// Standard output and --output stream the same report (the date line aside).
TEST(HeadlessCommand, StandardOutputAndFileGetTheSameReport) {
  testsupport::PrivateHives hives;
  Provision(hives);
  const std::string file = (hives.dir().path() / "report.txt").string();
  const Result shown = RunTool("--report", hives.dir());
  const Result saved = RunTool("--report --output '" + file + "'", hives.dir());
  ASSERT_EQ(shown.status, 0) << shown.err;
  ASSERT_EQ(saved.status, 0) << saved.err;
  const auto withoutDateLine = [](const std::string& text) {
    // Drops everything before the third newline, i.e. the first three lines, e.g. "T\n=\nD\nX"
    // becomes "\nX"; the rest must match byte for byte.
    const std::size_t third = text.find('\n', text.find('\n', text.find('\n') + 1) + 1);
    return text.substr(third);
  };
  EXPECT_EQ(withoutDateLine(testsupport::ReadFile(file)), withoutDateLine(shown.out));
}

// OLMIRA_USER_HIVE points at a file that is no hive. The tool must exit with 2 and print only the
// exact registry message on standard error.
TEST(HeadlessCommand, UnusableUserHiveShowsTheRegistryMessageAndChangesNothing) {
  testsupport::PrivateHives hives;
  const auto foreign = hives.dir().WriteFile("foreign.hive", "not a hive at all\n");
  const std::string before = testsupport::ReadFile(foreign);
  ::setenv("OLMIRA_USER_HIVE", foreign.c_str(), 1);
  const Result result = RunTool("--report", hives.dir());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA\n");
  EXPECT_EQ(result.out, "");
  // The foreign file must stay byte for byte as it was.
  EXPECT_EQ(testsupport::ReadFile(foreign), before);
}

// Files too large to read whole, most of them sparse (no disk space, a size
// that a reader trusting it would try to allocate): each is refused with a
// message naming the file and the limit, the work goes on where it can, and
// no stored file changes.
struct OversizedCase {
  const char* what;
  const char* file;  // below the private installation's folder
  std::uint64_t size;
  const char* limit;
};

class OversizedFiles : public testing::TestWithParam<OversizedCase> {};

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST_P(OversizedFiles, AreRefusedByNameAndLimitAndLeftAsTheyWere) {
  const OversizedCase& row = GetParam();
  testsupport::PrivateHives hives;
  Provision(hives);
  // The system folder is made to exist, so no missing-folder warning mixes into the output. Trace
  // output goes to standard error, where the refusal shows up.
  const testsupport::ScopedVariable systemDir("OLMIRA_SYSTEM_DIR", hives.dir().str() + "/system");
  const testsupport::ScopedVariable trace("OLMIRA_TRACE", "stderr");
  std::filesystem::create_directories(hives.dir().path() / "system");
  // Starts from a small valid INI.
  const std::filesystem::path path = hives.dir().WriteFile(row.file, "[Patients]\r\nMNAF=7\r\n");
  ASSERT_EQ(RunTool("--report", hives.dir()).status, 0);  // the user's first start is behind
  // resize_file extends the file without writing data, so a 64 GiB case needs almost no disk
  // space.
  std::filesystem::resize_file(path, row.size);
  // The write time and both registry exports taken here are compared after the run, to prove
  // nothing was stored.
  const auto written = std::filesystem::last_write_time(path);
  std::string machineBefore, userBefore, error;
  ASSERT_TRUE(regfile::ExportRegKey(platform::HKEY_LOCAL_MACHINE, "Software", &machineBefore, &error)) << error;
  ASSERT_TRUE(regfile::ExportRegKey(platform::HKEY_CURRENT_USER, "Software", &userBefore, &error)) << error;
  platform::RegCloseHives();

  const std::string name = path.string();
  std::string message;
  // Each kind of file is read through its own path: the base INI through the tool's report, the
  // hand-off INI through the profile calls in this process, and anything else as a .reg import.
  if (name.ends_with("OlmiraBase.ini")) {
    // The report shows the section's heading and path, and every other section.
    const Result report = RunTool("--report", hives.dir());
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("OLMIRA BASE INI\n------------------\n" + name + "\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("\nHKEY_CURRENT_USER\n-----------------\n"), std::string::npos) << report.out;
    EXPECT_EQ(report.out.find("MNAF"), std::string::npos);
    message = report.err;
  } else if (name.ends_with(".ini")) {
    // The editor hand-off file: a read gives the default, a write is refused.
    const testsupport::TraceCapture traced;
    char value[16];
    // The result 4 is the length of the default "none" that was copied, so the oversized file was
    // not read.
    EXPECT_EQ(platform::GetPrivateProfileString("Patients", "MNAF", "none", value, sizeof value, "tonvisca.ini"), 4u);
    EXPECT_STREQ(value, "none");
    EXPECT_FALSE(platform::WritePrivateProfileString("Patients", "MNAF", "8", "tonvisca.ini"));
    message = traced.text();
  } else {
    // The import must fail and fill message.
    EXPECT_FALSE(regfile::ImportRegFile(name, &message));
  }
  // The message must name both the file and its limit.
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_NE(message.find(row.limit), std::string::npos) << message;

  EXPECT_EQ(std::filesystem::file_size(path), row.size);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  std::string machineAfter, userAfter;
  ASSERT_TRUE(regfile::ExportRegKey(platform::HKEY_LOCAL_MACHINE, "Software", &machineAfter, &error)) << error;
  ASSERT_TRUE(regfile::ExportRegKey(platform::HKEY_CURRENT_USER, "Software", &userAfter, &error)) << error;
  EXPECT_EQ(machineAfter, machineBefore);
  EXPECT_EQ(userAfter, userBefore);
  platform::RegCloseHives();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizedFiles,
    testing::Values(OversizedCase{"base INI, sparse 64 GiB", "Records/OlmiraBase.ini", 64 * kGiB, "16 MiB limit"},
                    OversizedCase{"base INI, a byte over", "Records/OlmiraBase.ini", 16 * kMiB + 1, "16 MiB limit"},
                    OversizedCase{"hand-off file, sparse 64 GiB", "system/tonvisca.ini", 64 * kGiB, "16 MiB limit"},
                    OversizedCase{".reg import, sparse 64 GiB", "big.reg", 64 * kGiB, "256 MiB limit"},
                    OversizedCase{".reg import, a byte over", "big.reg", 256 * kMiB + 1, "256 MiB limit"}),
    [](const testing::TestParamInfo<OversizedCase>& row) {
      std::string name;
      // Characters that are not letters or digits become '_', e.g. "base INI, a byte over" gives
      // "base_INI__a_byte_over".
      for (const char c : std::string(row.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace

// The result of the writes every user's programs share: the editor hand-off
// of the current subject and the patient counters. A failure must reach the
// caller, with a sentence naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "OlmiraLib/LibPatientInfo.h"
#include "OlmiraLib/LibRegistry.h"
#include "RecordsFixture.h"

namespace recordstest {
namespace {

namespace fs = std::filesystem;

class SharedFileResult : public RecordsTest {};

// One way to break a shared file: what labels the trace, arrange breaks the file on disk, and
// named is a piece the problem sentence must then contain.
struct FailureCase {
  const char* what;
  std::function<void()> arrange;
  const char* named;  // a piece of the problem sentence
};

TEST_F(SharedFileResult, FailedHandOffAndCounterAreReported) {
  LibPatientInfo subject("MARTIN", "ANNE", 2, 37, nullptr, "left ear test", nullptr);
  // Baseline first: with a working system folder and base INI, both writes succeed, leave no
  // problem text, and CheckSharedFiles reports true.
  ASSERT_TRUE(Registry().SetCurrentSubject("study", subject));
  ASSERT_TRUE(Registry().IncrementPatientCounter("AB12"));
  EXPECT_STREQ("", Registry().GetSharedFileProblem());
  std::string problems;
  EXPECT_TRUE(Registry().CheckSharedFiles(&problems)) << problems;

  const FailureCase handOffs[] = {
      {"the hand-off file is a folder",
       [this] { fs::remove(EditorFile()), fs::create_directory(EditorFile()); },
       "tonvisca.ini' is not a regular file"},
      {"the system folder is missing", [this] { fs::remove_all(SystemFolder()); },
       "does not exist"},
  };
  // Each case must make SetCurrentSubject return false and give a problem sentence with the
  // general wording plus the case's piece. CheckSharedFiles must also fail with an 'Editor
  // hand-off: ' entry, while the session's value is still written.
  for (const FailureCase& c : handOffs) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_FALSE(Registry().SetCurrentSubject("study", subject));
    const std::string problem = Registry().GetSharedFileProblem();
    EXPECT_NE(std::string::npos, problem.find("The subject cannot be handed to the editor")) << problem;
    EXPECT_NE(std::string::npos, problem.find(c.named)) << problem;
    EXPECT_FALSE(Registry().CheckSharedFiles(&problems));
    EXPECT_NE(std::string::npos, problems.find("Editor hand-off: ")) << problems;
    // The session's value is stored all the same.
    EXPECT_EQ(GetText(platform::HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo"),
              "[MARTIN][ANNE][2][37][][left ear test][]");
    // Rebuilds an empty system folder so the next case starts from a working hand-off; the folder
    // case leaves a directory where the file belongs.
    fs::remove_all(SystemFolder());
    fs::create_directories(SystemFolder());
  }
  // An 80-character session name is refused with a sentence of its own.
  EXPECT_FALSE(Registry().SetCurrentSubject(std::string(80, 's').c_str(), subject));
  EXPECT_NE(std::string::npos, std::string(Registry().GetSharedFileProblem()).find("session name is too long"));

  const FailureCase counters[] = {
      {"the base INI is a folder",
       [this] { fs::remove(BaseIni()), fs::create_directory(BaseIni()); },
       "OlmiraBase.ini' is not a regular file"},
      {"the lock file is a planted link",
       [this] { fs::create_symlink(Root() + "/elsewhere", BaseIni() + ".lock"); },
       "OlmiraBase.ini.lock' cannot be used as its lock"},
  };
  for (const FailureCase& c : counters) {
    SCOPED_TRACE(c.what);
    // Clears the base INI and its lock first, so neither the folder nor the link from one case is
    // still present in the next.
    fs::remove_all(BaseIni());
    fs::remove(BaseIni() + ".lock");
    c.arrange();
    EXPECT_FALSE(Registry().IncrementPatientCounter("AB12"));
    const std::string problem = Registry().GetSharedFileProblem();
    EXPECT_NE(std::string::npos, problem.find("The patient counter 'AB12' was not counted")) << problem;
    EXPECT_NE(std::string::npos, problem.find(c.named)) << problem;
  }
  // The planted link's target was never created, so the counter write did not go through the link.
  EXPECT_FALSE(fs::exists(Root() + "/elsewhere"));
  // With the broken files gone, counting succeeds again and the problem text is empty once more.
  fs::remove_all(BaseIni());
  fs::remove(BaseIni() + ".lock");
  EXPECT_TRUE(Registry().IncrementPatientCounter("AB12"));
  EXPECT_STREQ("", Registry().GetSharedFileProblem());
}

}  // namespace
}  // namespace recordstest

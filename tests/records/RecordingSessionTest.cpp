// The recording session: a program's snapshot of a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OlmiraLib/LibPatientInfo.h"
#include "OlmiraLib/LibRecordingSession.h"
#include "OlmiraLib/LibRegistry.h"
#include "RecordsFixture.h"

namespace recordstest {
namespace {

using platform::HKEY_CURRENT_USER;

// Tests switch the program name with SetName. TearDown restores the fixture's name so later tests
// read settings and folders under it.
class RecordingSession : public RecordsTest {
 protected:
  void TearDown() override {
    LibApplication::SetName("OlmiraPackageCheck");
    RecordsTest::TearDown();
  }
  // Reads the data folder member directly, as it was taken when the record was built or last
  // loaded.
  std::string Folder(LibRecordingSession& session) { return session.m_dataFolder.GetFolderPath(); }
};

// Each program reads the folder stored under its own name in the session key. A program without
// one gets AppFolder()/Records/, stored under its name only, and no assertion fires.
TEST_F(RecordingSession, EachProgramHasItsOwnDataFolderForOneSession) {
  const std::string folderA = Root() + "/a/";
  const std::string folderB = Root() + "/b/";
  PutText(HKEY_CURRENT_USER, SessionKey("study"), "ProgramA", folderA);
  PutText(HKEY_CURRENT_USER, SessionKey("study"), "ProgramB", folderB);

  LibApplication::SetName("ProgramA");
  LibRecordingSession a("study");
  LibApplication::SetName("ProgramB");
  LibRecordingSession b("study");
  EXPECT_EQ(Folder(a), folderA);
  EXPECT_EQ(Folder(b), folderB);

  // A program without a folder of its own gets the computed one, stored
  // under its own name.
  LibApplication::SetName("ProgramC");
  LibRecordingSession c("study");
  const std::string computed = AppFolder() + "/Records/";
  EXPECT_EQ(Folder(c), computed);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("study"), "ProgramC"), computed);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("study"), "ProgramA"), folderA);
  EXPECT_EQ(m_asserts.count(), 0);
}

// A default-built record takes the current session "default", an empty subject and the computed
// folder, which is written under this program's name.
TEST_F(RecordingSession, DefaultRecordTakesTheCurrentSessionWithItsSubject) {
  LibRecordingSession fresh;
  EXPECT_STREQ(fresh.m_sessionName, "default");
  EXPECT_TRUE(fresh.m_subject.IsEmpty());
  EXPECT_EQ(Folder(fresh), AppFolder() + "/Records/");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("default"), "OlmiraPackageCheck"), AppFolder() + "/Records/");

  LibPatientInfo subject("MARTIN", "ANNE", 2, 37, nullptr, "left ear test", nullptr);
  Registry().SetCurrentSubject("visit2", subject);
  Registry().SetCurrentSession("visit2");
  // A snapshot: the change is seen at the next load only.
  EXPECT_STREQ(fresh.m_sessionName, "default");
  fresh.LoadCurrentSession();
  EXPECT_STREQ(fresh.m_sessionName, "visit2");
  EXPECT_STREQ(fresh.m_subject.GetInfoString(), "[MARTIN][ANNE][2][37][][left ear test][]");
}

TEST_F(RecordingSession, NamedRecordLoadsThatSessionWithoutMakingItCurrent) {
  LibPatientInfo subject("DUPRE", "JEAN", 1, 40, nullptr, nullptr, nullptr);
  Registry().SetCurrentSubject("visit5", subject);
  LibRecordingSession record("visit5");
  EXPECT_STREQ(record.m_sessionName, "visit5");
  EXPECT_STREQ(record.m_subject.GetLastName(), "DUPRE");
  EXPECT_STREQ(Registry().GetCurrentSession(), "default");
}

// An 80-character name leaves the session name, subject and folder path empty. Making it current
// has the same result, and no key is created under its 79-character cut.
TEST_F(RecordingSession, OverlongNamesLeaveTheRecordEmpty) {
  const std::string name(80, 's');
  LibRecordingSession named(name.c_str());
  EXPECT_STREQ(named.m_sessionName, "");
  EXPECT_TRUE(named.m_subject.IsEmpty());
  EXPECT_STREQ(named.m_dataFolder.GetFullPath(), "");

  Registry().SetCurrentSession(name.c_str());
  LibRecordingSession current;
  EXPECT_STREQ(current.m_sessionName, "");
  EXPECT_FALSE(settingstest::KeyExists(HKEY_CURRENT_USER, SessionKey(name.substr(0, 79))));
}

TEST_F(RecordingSession, DumpEndsWithOk) {
  LibRecordingSession record("visit1");
  std::string text;
  platform::DumpContext context(text);
  record.Dump(context);
  // 22 is the length of "a LibRecordingSession ", including the trailing blank.
  EXPECT_EQ(text.substr(0, 22), "a LibRecordingSession ");
  EXPECT_EQ(text.substr(text.size() - 3), "ok\n");
}

}  // namespace
}  // namespace recordstest

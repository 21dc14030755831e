// The current subject of a session and the line handed to the editor.
#include <gtest/gtest.h>

#include <string>

#include "OlmiraLib/LibPatientInfo.h"
#include "OlmiraLib/LibRegistry.h"
#include "Platform/Ini.h"
#include "RecordsFixture.h"

namespace recordstest {
namespace {

using platform::HKEY_CURRENT_USER;

// The "(missing)" default passed to GetPrivateProfileString distinguishes an absent editor key
// from one holding an empty value.
class CurrentSubject : public RecordsTest {
 protected:
  // The value of a key of the editor file; "(missing)" when absent.
  std::string EditorEntry(const char* section, const char* key) {
    char text[512];
    platform::GetPrivateProfileString(section, key, "(missing)", text, sizeof text, EditorFile().c_str());
    return text;
  }
  std::string SubjectLine() { return EditorEntry("Editor", "CurrentSubject"); }
};

// Reading an absent session value resets the subject, traces the incomplete warning, and creates
// the value as a REG_SZ whose data is the single terminating zero byte.
TEST_F(CurrentSubject, AbsentSubjectIsCreatedEmptyAndReadsAsAnEmptyRecord) {
  LibPatientInfo subject("OLD", "OLD", 1, 1, nullptr, nullptr, nullptr);
  Registry().GetCurrentSubject("study", subject);
  EXPECT_TRUE(subject.IsEmpty());
  EXPECT_TRUE(m_trace.Contains("Warning ! patient info string is incomplete\n"));
  const auto stored = Get(HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->type, platform::REG_SZ);
  EXPECT_EQ(stored->data, std::vector<std::uint8_t>{0});
}

// The session value keeps the bracket form. The editor line is last name, first name, age, then a
// sex letter, then the description with blanks turned to underscores; detail and item list are
// left out.
TEST_F(CurrentSubject, StoringWritesTheSessionValueAndTheEditorLine) {
  LibPatientInfo subject("MARTIN", "ANNE", 2, 37, nullptr, "left ear test", nullptr);
  Registry().SetCurrentSubject("study", subject);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo"),
            "[MARTIN][ANNE][2][37][][left ear test][]");
  EXPECT_EQ(SubjectLine(), "MARTIN,ANNE,37,f,left_ear_test");

  LibPatientInfo back;
  Registry().GetCurrentSubject("study", back);
  EXPECT_STREQ(back.GetInfoString(), "[MARTIN][ANNE][2][37][][left ear test][]");
}

// Sex 0, 1 and 2 map to x, m and f. A comma inside the description is written as is, so "a, b"
// adds a field: "a,_b".
TEST_F(CurrentSubject, EditorLineFields) {
  struct Case {
    int sex;
    const char* description;
    const char* line;
  };
  const Case cases[] = {
      {0, "left ear test", "DUPRE,JEAN,40,x,left_ear_test"},
      {1, "noblanks", "DUPRE,JEAN,40,m,noblanks"},
      {2, "", "DUPRE,JEAN,40,f,"},
      {1, "a, b", "DUPRE,JEAN,40,m,a,_b"},  // nothing is quoted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LibPatientInfo subject("DUPRE", "JEAN", c.sex, 40, nullptr, c.description, nullptr);
    Registry().SetCurrentSubject("study", subject);
    EXPECT_EQ(SubjectLine(), c.line);
  }
}

// A null session name resolves to the session set by SetCurrentSession. The editor line is
// overwritten by whichever session stores last.
TEST_F(CurrentSubject, NoSessionNameMeansTheCurrentSession) {
  Registry().SetCurrentSession("visit3");
  LibPatientInfo subject("MARTIN", "ANNE", 2, 37, nullptr, nullptr, nullptr);
  Registry().SetCurrentSubject(nullptr, subject);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("visit3"), "LibPatientInfo"), "[MARTIN][ANNE][2][37][][][]");
  LibPatientInfo back;
  Registry().GetCurrentSubject(nullptr, back);
  EXPECT_STREQ(back.GetLastName(), "MARTIN");
  // The editor file holds one subject, whichever session stored it.
  LibPatientInfo other("DUPRE", "JEAN", 1, 40, nullptr, nullptr, nullptr);
  Registry().SetCurrentSubject("elsewhere", other);
  EXPECT_EQ(SubjectLine(), "DUPRE,JEAN,40,m,");
}

// Each CR, LF or tab becomes a blank in the names and an underscore in the description.
// "left\near\r\n[Evil" becomes "left_ear__[Evil", so the editor file gains no line, key or
// section.
TEST_F(CurrentSubject, LineBreaksInTextsAddNoEntriesToTheEditorFile) {
  LibPatientInfo subject;
  subject.SetInfoString("[MARTIN\r\nInjected=1\n[Other][ANNE\tB][2][37][][left\near\r\n[Evil][]");
  // What the session stores is the record as it is.
  Registry().SetCurrentSubject("study", subject);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo"), subject.GetInfoString());
  EXPECT_EQ(SubjectLine(), "MARTIN  Injected=1 [Other,ANNE B,37,f,left_ear__[Evil");
  EXPECT_EQ(EditorEntry("Editor", "Injected"), "(missing)");
  EXPECT_EQ(EditorEntry("Other", "Injected"), "(missing)");
  const std::string file = testsupport::ReadFile(EditorFile());
  EXPECT_EQ(file.find("\r\n[Evil"), std::string::npos);
  EXPECT_EQ(file.find("\n[Other"), std::string::npos);
}

// 80 characters is refused outright: neither that key nor its 79-character cut is created, and the
// editor file is not written. 79 characters is the longest name accepted.
TEST_F(CurrentSubject, OverlongSessionNamesAreRefused) {
  const std::string name(80, 's');
  LibPatientInfo subject("MARTIN", "ANNE", 2, 37, nullptr, nullptr, nullptr);
  Registry().SetCurrentSubject(name.c_str(), subject);
  EXPECT_FALSE(settingstest::KeyExists(HKEY_CURRENT_USER, SessionKey(name)));
  EXPECT_FALSE(settingstest::KeyExists(HKEY_CURRENT_USER, SessionKey(name.substr(0, 79))));
  EXPECT_EQ(SubjectLine(), "(missing)");

  Registry().GetCurrentSubject(name.c_str(), subject);
  EXPECT_TRUE(subject.IsEmpty());
  EXPECT_FALSE(settingstest::KeyExists(HKEY_CURRENT_USER, SessionKey(name.substr(0, 79))));

  const std::string longest(79, 's');
  LibPatientInfo kept("MARTIN", "ANNE", 2, 37, nullptr, nullptr, nullptr);
  Registry().SetCurrentSubject(longest.c_str(), kept);
  EXPECT_TRUE(GetText(HKEY_CURRENT_USER, SessionKey(longest), "LibPatientInfo").has_value());
}

// The reader cuts an overlong stored value but does not write the cut form back. Fields before the
// long one still read normally.
TEST_F(CurrentSubject, AStoredSubjectTooLongToReadIsKept) {
  const std::string stored = "[LONG][NAME][1][20][" + std::string(300, 'x') + "][d][i;]";
  PutText(HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo", stored);
  LibPatientInfo subject;
  Registry().GetCurrentSubject("study", subject);
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, SessionKey("study"), "LibPatientInfo"), stored);
  EXPECT_STREQ(subject.GetLastName(), "LONG");
  EXPECT_EQ(subject.GetAge(), 20);
}

}  // namespace
}  // namespace recordstest

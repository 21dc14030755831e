// The current session and the session list.
#include <string>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;

const std::string kProduct = kProductKey;
const std::string kSessions = kProduct + "\\Sessions";

class Sessions : public SettingsTest {};

TEST_F(Sessions, CurrentSessionIsDefaultUntilSet) {
  LibRegistry& registry = Registry();
  // No current session is stored until it is first read.
  EXPECT_FALSE(Get(HKEY_CURRENT_USER, kProduct, "CurrentSession"));
  EXPECT_STREQ(registry.GetCurrentSession(), "default");
  // The first read returns "default" and also writes it to the user tree.
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "CurrentSession"), "default");

  registry.SetCurrentSession("study2");
  EXPECT_STREQ(registry.GetCurrentSession(), "study2");
  // Setting the current session stores only the name and creates no session key.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSessions + "\\study2"));
}

TEST_F(Sessions, CountAndNamesFollowTheStore) {
  LibRegistry& registry = Registry();  // the first copy brings the session "default"
  // Sessions are counted by the keys below Sessions; the first copy brings "default".
  EXPECT_EQ(registry.GetSessionCount(), 1);
  PutText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath", "/x/");

  ASSERT_EQ(registry.GetSessionCount(), 2);
  EXPECT_STREQ(registry.GetSessionName(0), "default");
  EXPECT_STREQ(registry.GetSessionName(1), "study2");
  EXPECT_EQ(m_asserts.count(), 0);

  // Past the end: the empty text, flagged in debug builds.
  EXPECT_STREQ(registry.GetSessionName(2), "");
#ifndef NDEBUG
  EXPECT_EQ(m_asserts.count(), 1);
#endif
}

TEST_F(Sessions, DeleteRemovesOnlyTheNamedSession) {
  LibRegistry& registry = Registry();
  PutText(HKEY_CURRENT_USER, kSessions + "\\study2", "DefaultPath", "/x/");
  PutText(HKEY_CURRENT_USER, kSessions + "\\study2\\inner", "Deep", "y");  // a key below a session
  PutText(HKEY_CURRENT_USER, kSessions + "\\study3", "DefaultPath", "/y/");
  registry.SetCurrentSession("study3");
  const Tree before = Snapshot(HKEY_CURRENT_USER, kProduct);

  // None of these names one deletable session.
  const char* const keep[] = {nullptr, "", "default", "Default", "DEFAULT", "study2\\inner", "\\", "nosuch"};
  for (const char* name : keep) {
    SCOPED_TRACE(name == nullptr ? "(null)" : name);
    registry.DeleteSession(name);
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, kProduct), before);
  }

  // The key is removed even though it is the current session, and the current session name still
  // reads "study3".
  registry.DeleteSession("STUDY3");  // names compare without regard to case
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSessions + "\\study3"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kSessions + "\\study2"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kSessions + "\\default"));
  EXPECT_STREQ(registry.GetCurrentSession(), "study3");
}

TEST_F(Sessions, OverlongSessionNamesAreRefusedNotCut) {
  LibRegistry& registry = Registry();
  const std::string longName(240, 's');
  const Tree before = Snapshot(HKEY_CURRENT_USER, kProduct);

  // A 240-char name is refused by OpenSessionKey, so neither call creates or changes any key.
  registry.OpenSessionKey(longName.c_str());
  registry.CloseSessionKey();
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, kProduct), before);
}

}  // namespace
}  // namespace settingstest

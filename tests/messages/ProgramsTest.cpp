// Separate programs of the suite on one private session bus: the single-copy
// exchange, the acquisition broadcasts, olmira-msg, and life without a bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SessionBus.h"

namespace {

using messagestest::ChildProcess;
using messagestest::PrivateSessionBus;
using Lines = std::vector<std::string>;

// Paths of the two child programs come from macros the build must define. Without them this file
// does not compile.
const std::string kPeer = MESSAGES_PEER_PATH;
const std::string kOlmiraMsg = OLMIRA_MSG_PATH;

// Matches a whole output line exactly, not a substring, so "closed" does not match a line that
// only contains it.
bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets a fresh PrivateSessionBus that lives as long as the test object, so every child
// started in a test body runs on that bus.
class Programs : public ::testing::Test {
 protected:
  PrivateSessionBus m_bus;
};

TEST_F(Programs, ASecondCopyClosesWhileTheFirstGoesOnAndOtherNamesAreIgnored) {
  ChildProcess first({kPeer, "OlmiraRecorder", "--announce"});
  // Waiting for the first copy's own announce to come back matters. It clears that copy's flag to
  // 0, so the second copy's announce is taken as a rival and not as its own echo.
  ASSERT_TRUE(first.WaitForLine("TRABEQMSGOlmiraRecorder passed")) << first.Lines().size();

  ChildProcess second({kPeer, "OlmiraRecorder", "--announce"});
  ASSERT_EQ(second.Wait(), 0);
  // The second copy first passes its own echo, which resets its flag. The first copy's INUSE then
  // arrives at flag 0, so it is consumed and closes the main window.
  EXPECT_EQ(second.Lines(), (Lines{"ready", "announced", "TRABEQMSGOlmiraRecorder passed",
                                   "TRABEQMSGOlmiraRecorderINUSE consumed", "closed"}));

  // The first copy answered, took its own answer back, and runs on.
  ASSERT_TRUE(first.WaitForLine("TRABEQMSGOlmiraRecorderINUSE consumed"));
  // The first copy consumes the rival announce, which raises its flag to 1 and posts INUSE. Its
  // own INUSE then comes back at flag 1, so it is consumed and the flag drops back to 0 without a
  // close.
  EXPECT_EQ(first.Lines(), (Lines{"ready", "announced", "TRABEQMSGOlmiraRecorder passed",
                                  "TRABEQMSGOlmiraRecorder consumed", "TRABEQMSGOlmiraRecorderINUSE consumed"}));
  EXPECT_TRUE(first.Running());

  // Another program starts alone under its own name: nobody answers it, and
  // the first copy sees its announce but leaves it alone.
  ChildProcess other({kPeer, "OlmiraListener", "--announce", "--timeout", "1"});
  ASSERT_EQ(other.Wait(), 0);
  // No copy of OlmiraListener answers, so this program waits out its one-second timeout.
  EXPECT_EQ(other.Lines(), (Lines{"ready", "announced", "TRABEQMSGOlmiraListener passed", "timeout"}));
  ASSERT_TRUE(first.WaitForLine("TRABEQMSGOlmiraListener passed"));
  EXPECT_FALSE(Has(first.Lines(), "closed"));
  EXPECT_TRUE(first.Running());
}

TEST_F(Programs, AcquisitionBroadcastsReachEveryListenerAndTheSenderInOrder) {
  // With --count 4 each peer ends after four messages. The sender also ends after four, because it
  // receives its own posts.
  ChildProcess recorder({kPeer, "OlmiraRecorder", "--count", "4"});
  ChildProcess manager({kPeer, "OlmiraManager", "--count", "4"});
  ChildProcess watcher({kOlmiraMsg, "listen", "--count", "4", "--timeout", "20"});
  ASSERT_TRUE(recorder.WaitForLine("ready"));
  ASSERT_TRUE(manager.WaitForLine("ready"));
  // The watcher announces it is listening on standard error. Starting the sender only after that
  // keeps any post from being missed.
  ASSERT_TRUE(watcher.WaitForErrorLine("olmira-msg: listening")) << watcher.ErrorLines().size();

  ChildProcess sender({kPeer, "OlmiraAcquisition", "--post", "end", "--post", "abort", "--post", "abort", "--post",
                       "end", "--count", "4"});
  const Lines heard = {"ZELEOA passed", "ZELABORTACQ passed", "ZELABORTACQ passed", "ZELEOA passed"};
  for (ChildProcess* peer : {&sender, &recorder, &manager}) {
    ASSERT_EQ(peer->Wait(), 0);
    Lines lines = peer->Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "done");
    // The four lines just before "done" must be the posts in the order they were sent, for the
    // sender as well as for both listeners.
    EXPECT_EQ(Lines(lines.end() - 5, lines.end() - 1), heard);
  }
  ASSERT_EQ(watcher.Wait(), 0);
  // olmira-msg prints bare names, without consumed or passed.
  EXPECT_EQ(watcher.Lines(), (Lines{"ZELEOA", "ZELABORTACQ", "ZELABORTACQ", "ZELEOA"}));
}

TEST_F(Programs, OlmiraMsgPostsAndPrintsTheSuitesMessages) {
  // The count of 5 is two posts, two Editor announces and one INUSE reply. The stranger's signal
  // is not counted.
  ChildProcess watcher({kOlmiraMsg, "listen", "--count", "5", "--timeout", "20"});
  ASSERT_TRUE(watcher.WaitForErrorLine("olmira-msg: listening"));
  // Not a message of the suite: neither printed nor counted.
  ChildProcess stranger({"/usr/bin/dbus-send", "--session", "--type=signal", "/com/trabeq/Olmira/Messages",
                         "com.trabeq.Olmira.Messages.Broadcast", "string:SomethingElse"});
  ASSERT_EQ(stranger.Wait(), 0);
  for (const char* message : {"end-of-acquisition", "abort-acquisition"}) {
    ChildProcess post({kOlmiraMsg, "post", message});
    EXPECT_EQ(post.Wait(), 0) << message;
    // post writes nothing to standard output.
    EXPECT_EQ(post.Lines(), Lines{});
  }
  ChildProcess first({kPeer, "OlmiraEditor", "--announce"});
  ASSERT_TRUE(first.WaitForLine("TRABEQMSGOlmiraEditor passed"));
  ChildProcess second({kPeer, "OlmiraEditor", "--announce"});
  // The second copy ends with "closed" once the first copy's INUSE reply reaches it.
  EXPECT_EQ(second.Wait(), 0);
  ASSERT_EQ(watcher.Wait(), 0);
  EXPECT_EQ(watcher.Lines(), (Lines{"ZELEOA", "ZELABORTACQ", "TRABEQMSGOlmiraEditor", "TRABEQMSGOlmiraEditor",
                                    "TRABEQMSGOlmiraEditorINUSE"}));
}

TEST_F(Programs, OlmiraMsgCommandLine) {
  struct Case {
    Lines arguments;
    int status;
    std::string errorLine;  // expected among standard error's lines; empty: not checked
  };
  // A status of -2 is a marker: any positive exit status passes.
  const std::vector<Case> cases = {
      {{"listen", "--timeout", "0.3"}, 0, ""},
      {{"listen", "--count", "1", "--timeout", "0.3"}, 1, "olmira-msg: timed out after 0 of 1 messages"},
      {{"--help"}, 0, ""},
      {{"post", "start-of-acquisition"}, -2, ""},
      {{"post"}, -2, ""},
      {{"listen", "--count", "0"}, -2, ""},
      {{}, -2, ""},
  };
  for (const Case& row : cases) {
    Lines argv = {kOlmiraMsg};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    ChildProcess tool(argv);
    const int status = tool.Wait();
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    if (row.status == -2) {
      EXPECT_GT(status, 0);  // refused by the command line
    } else {
      EXPECT_EQ(status, row.status);
    }
    if (!row.errorLine.empty()) {
      EXPECT_TRUE(Has(tool.ErrorLines(), row.errorLine));
    }
    // No messages are posted in these cases, so listen prints nothing.
    if (!row.arguments.empty() && row.arguments[0] == "listen") {
      EXPECT_EQ(tool.Lines(), Lines{});
    }
  }
}

// Without a session bus a program of the suite still starts, announces,
// posts and runs its loop to the end, with one trace line; olmira-msg says
// clearly that it cannot work.
TEST(ProgramsWithoutBus, RunOnOrSayWhyTheyCannot) {
  // The bare name removes DBUS_SESSION_BUS_ADDRESS from the child's environment, as the expected
  // "is not set" text shows. OLMIRA_TRACE=stderr sends the trace to standard error, where it is
  // checked.
  ChildProcess peer({kPeer, "OlmiraRecorder", "--announce", "--post", "end", "--post", "abort", "--timeout", "0.5"},
                    {"DBUS_SESSION_BUS_ADDRESS", "OLMIRA_TRACE=stderr"});
  ASSERT_EQ(peer.Wait(), 0);
  // Nothing comes back without a bus, so the loop runs until its half-second timeout.
  EXPECT_EQ(peer.Lines(), (Lines{"ready", "announced", "timeout"}));
  EXPECT_EQ(peer.ErrorLines(), Lines{"Messages are off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"});

  struct Case {
    Lines arguments;
    std::string errorLine;
  };
  const std::vector<Case> cases = {
      {{"post", "end-of-acquisition"},
       "olmira-msg: cannot post end-of-acquisition: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
      {{"listen", "--timeout", "5"}, "olmira-msg: cannot listen: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
  };
  for (const Case& row : cases) {
    Lines argv = {kOlmiraMsg};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    ChildProcess tool(argv, {"DBUS_SESSION_BUS_ADDRESS"});
    // Each action fails with status 1, and its one error line names the action and the reason.
    EXPECT_EQ(tool.Wait(), 1) << row.arguments[0];
    EXPECT_EQ(tool.ErrorLines(), Lines{row.errorLine});
  }
}

}  // namespace

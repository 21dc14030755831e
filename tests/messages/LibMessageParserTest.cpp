// LibMessageParser inside one process: its registrations, its one instance,
// the announce and reply exchange step by step, and life without a bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibMessageParser.h"
#include "Platform/Messages.h"
#include "SessionBus.h"
#include "TestSupport.h"

namespace {

using messagestest::BusEnvironment;
using messagestest::kPatience;
using messagestest::PrivateSessionBus;
using namespace std::chrono_literals;

// Shows the flag, which only derived classes see.
class ParserProbe : public LibMessageParser {
 public:
  ParserProbe() : LibMessageParser(0) {}
  std::int32_t pending() const { return m_announcePending; }
  void SetPending(std::int32_t value) { m_announcePending = value; }
};

// Names the program for the test's lifetime and counts main-window closes.
class NamedProgram {
 public:
  explicit NamedProgram(const std::string& name) {
    LibApplication::SetName(name);
    LibApplication::SetMainWindowCloser([this] { ++m_closed; });
  }
  ~NamedProgram() {
    LibApplication::SetMainWindowCloser(nullptr);
    LibApplication::SetName("");
  }
  NamedProgram(const NamedProgram&) = delete;
  NamedProgram& operator=(const NamedProgram&) = delete;
  int closed() const { return m_closed; }

 private:
  int m_closed = 0;
};

platform::Message Broadcast(std::uint32_t number) {
  platform::Message message;
  message.window = platform::kBroadcastWindow;
  message.number = number;
  return message;
}

// Names of what this process posted since the last call: posts a marker and
// collects what arrives before it (one sender's broadcasts keep their order).
std::vector<std::string> PostedSinceLastLook() {
  const platform::MessageNumber marker = platform::RegisterMessage("test-marker");
  std::vector<std::string> names;
  if (!platform::PostBroadcast(marker)) return {"<cannot post>"};
  platform::Message message;
  while (platform::WaitForMessage(kPatience, &message) && message.number != marker) {
    names.push_back(platform::GetMessageName(message.number));
  }
  return names;
}

TEST(MessageParserNames, AnnounceAndReplyNamesFollowTheApplicationName) {
  const std::string longest(65, 'a');  // "TRABEQMSG" + 65 + "INUSE" fills the 80-character buffer
  struct Case {
    std::string application;
    std::string announce;
  };
  const std::vector<Case> cases = {
      {"OlmiraRecorder", "TRABEQMSGOlmiraRecorder"},
      {longest, "TRABEQMSG" + longest},
      {longest + "bcdef", "TRABEQMSG" + longest},
      // A two-byte character across the cut is left out whole.
      {std::string(64, 'a') + "\xc3\xa9" + "z", "TRABEQMSG" + std::string(64, 'a')},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.application);
    NamedProgram program(row.application);
    LibMessageParser parser(0);
    EXPECT_EQ(LibMessageParser::s_msgEndOfAcquisition, platform::RegisterMessage("ZELEOA"));
    EXPECT_EQ(LibMessageParser::s_msgAbortAcquisition, platform::RegisterMessage("ZELABORTACQ"));
    EXPECT_EQ(platform::GetMessageName(LibMessageParser::s_msgApplication), row.announce);
    EXPECT_EQ(platform::GetMessageName(LibMessageParser::s_msgApplicationInUse), row.announce + "INUSE");
    EXPECT_NE(LibMessageParser::s_msgApplication, LibMessageParser::s_msgApplicationInUse);
  }
}

TEST(MessageParserInstance, GetInstanceMakesTheMissingInstanceWithAWarning) {
  testsupport::TraceCapture trace;
  {
    LibMessageParser made(0);
    EXPECT_EQ(LibMessageParser::GetInstance(), &made);
    EXPECT_EQ(trace.text(), "");
  }
  LibMessageParser* first = LibMessageParser::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LibMessageParser::GetInstance(), first);
  EXPECT_EQ(trace.text(), "Warning, LibMessageParser is not initialized...\n");
  delete first;  // a program keeps it to the end; the test cleans up
  trace.Clear();
  LibMessageParser* second = LibMessageParser::GetInstance();
  EXPECT_EQ(trace.text(), "Warning, LibMessageParser is not initialized...\n");
  delete second;
}

TEST(MessageParserInstance, AcquisitionBroadcastsWithoutAnInstanceAreCallerErrors) {
  BusEnvironment noBus(nullptr);
  testsupport::AssertCapture asserts;
  LibMessageParser::PostEndOfAcquisition();
  LibMessageParser::PostAbortAcquisition();
#ifdef NDEBUG
  EXPECT_EQ(asserts.count(), 0);
#else
  EXPECT_EQ(asserts.count(), 2);
#endif
}

class MessageParserOnBus : public ::testing::Test {
 protected:
  PrivateSessionBus m_bus;
};

TEST_F(MessageParserOnBus, AnExchangeStepReactsToTheFlagAndTheMessage) {
  NamedProgram program("OlmiraRecorder");
  ParserProbe parser;
  const std::uint32_t announce = LibMessageParser::s_msgApplication;
  const std::uint32_t inUse = LibMessageParser::s_msgApplicationInUse;
  const std::uint32_t otherAnnounce = platform::RegisterMessage("TRABEQMSGOlmiraListener");
  struct Step {
    const char* what;
    std::int32_t pendingBefore;
    std::uint32_t number;
    bool consumed;
    std::int32_t pendingAfter;
    std::vector<std::string> posted;
    int closes;
  };
  const std::vector<Step> steps = {
      {"own announce back", 1, announce, false, 0, {}, 0},
      {"another copy starts", 0, announce, true, 1, {"TRABEQMSGOlmiraRecorderINUSE"}, 0},
      {"own reply back", 1, inUse, true, 0, {}, 0},
      {"a running copy answered", 0, inUse, true, 0, {}, 1},
      {"end of acquisition", 0, LibMessageParser::s_msgEndOfAcquisition, false, 0, {}, 0},
      {"abort while pending", 1, LibMessageParser::s_msgAbortAcquisition, false, 1, {}, 0},
      {"another program's announce", 0, otherAnnounce, false, 0, {}, 0},
      {"another program's announce while pending", 1, otherAnnounce, false, 1, {}, 0},
      {"an ordinary message", 0, 0x0010, false, 0, {}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int closedBefore = program.closed();
    parser.SetPending(step.pendingBefore);
    EXPECT_EQ(parser.ParseMessage(Broadcast(step.number)), step.consumed);
    EXPECT_EQ(parser.pending(), step.pendingAfter);
    EXPECT_EQ(PostedSinceLastLook(), step.posted);
    EXPECT_EQ(program.closed() - closedBefore, step.closes);
  }
}

// Alone on the bus: the own announce comes back, is passed on, and the
// program keeps running with its flag at 0.
TEST_F(MessageParserOnBus, AnAnnounceWithNoOtherCopyOnlyComesBack) {
  NamedProgram program("OlmiraManager");
  ParserProbe parser;
  parser.AnnounceApplication();
  EXPECT_EQ(parser.pending(), 1);
  platform::Message message;
  ASSERT_TRUE(platform::WaitForMessage(kPatience, &message));
  EXPECT_EQ(message.number, LibMessageParser::s_msgApplication);
  EXPECT_FALSE(parser.ParseMessage(message));
  EXPECT_EQ(parser.pending(), 0);
  EXPECT_FALSE(platform::WaitForMessage(100ms, &message));
  EXPECT_EQ(program.closed(), 0);
}

TEST_F(MessageParserOnBus, AcquisitionBroadcastsReachTheSenderInOrderAndArePassedOn) {
  NamedProgram program("OlmiraRecorder");
  ParserProbe parser;
  LibMessageParser::PostEndOfAcquisition();
  LibMessageParser::PostAbortAcquisition();
  LibMessageParser::PostEndOfAcquisition();
  std::vector<std::uint32_t> numbers;
  platform::Message message;
  while (numbers.size() < 3 && platform::WaitForMessage(kPatience, &message)) {
    EXPECT_FALSE(parser.ParseMessage(message));
    numbers.push_back(message.number);
  }
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{LibMessageParser::s_msgEndOfAcquisition,
                                                 LibMessageParser::s_msgAbortAcquisition,
                                                 LibMessageParser::s_msgEndOfAcquisition}));
}

// An application name that cannot be registered (not UTF-8) leaves the
// announce and reply numbers at 0: nothing is posted and no message, not even
// number 0, is taken for them.
TEST_F(MessageParserOnBus, AnUnregistrableNameLeavesTheExchangeInert) {
  NamedProgram program("Olmira\xff");
  ParserProbe parser;
  EXPECT_EQ(LibMessageParser::s_msgApplication, 0u);
  parser.AnnounceApplication();
  parser.SetPending(0);
  EXPECT_FALSE(parser.ParseMessage(Broadcast(0)));
  EXPECT_EQ(parser.pending(), 0);
  EXPECT_EQ(PostedSinceLastLook(), std::vector<std::string>{});
  EXPECT_EQ(program.closed(), 0);
}

// Without a bus (none named, an empty name, or one nobody serves) every
// operation still works and does nothing, and one trace line says why.
TEST(MessagesWithoutBus, NothingBreaksAndOneLineSaysWhy) {
  struct Case {
    const char* what;
    const char* address;
  };
  const std::vector<Case> cases = {
      {"unset", nullptr}, {"empty", ""}, {"unreachable", "unix:path=/nonexistent/olmira-test/bus"}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    BusEnvironment environment(row.address);
    testsupport::TraceCapture trace;
    NamedProgram program("OlmiraRecorder");
    ParserProbe parser;
    parser.AnnounceApplication();
    LibMessageParser::PostEndOfAcquisition();
    LibMessageParser::PostAbortAcquisition();
    EXPECT_FALSE(platform::PostBroadcast(LibMessageParser::s_msgEndOfAcquisition));
    EXPECT_EQ(platform::GetMessageFd(), -1);
    EXPECT_EQ(platform::PollMessages([](const platform::Message&) {}), 0u);
    platform::Message message;
    EXPECT_FALSE(platform::WaitForMessage(20ms, &message));
    std::string reason;
    EXPECT_FALSE(platform::OpenMessageConnection(&reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(program.closed(), 0);

    const std::vector<std::string> lines = messagestest::SplitLines(trace.text());
    ASSERT_EQ(lines.size(), 1u) << trace.text();
    EXPECT_EQ(lines[0], "Messages are off: " + reason);
  }
}

}  // namespace

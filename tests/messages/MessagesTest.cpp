// The platform's registered messages: names and numbers, and broadcasts
// coming back to the sender through a private session bus.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "Platform/Messages.h"
#include "SessionBus.h"
#include "TestSupport.h"

namespace {

using messagestest::ChildProcess;
using messagestest::kPatience;
using messagestest::PrivateSessionBus;
using namespace std::chrono_literals;

// Two names whose hashes collide, so both want the same number.
constexpr const char* kCollidingA = "TRABEQMSGCollide370049";
constexpr const char* kCollidingB = "TRABEQMSGCollide1100810";

// Names of the messages retrieved until `count` arrived (or time ran out).
std::vector<std::string> Receive(std::size_t count) {
  std::vector<std::string> names;
  platform::Message message;
  while (names.size() < count && platform::WaitForMessage(kPatience, &message)) {
    names.push_back(platform::GetMessageName(message.number));
  }
  return names;
}

TEST(MessageNumbers, EachValidNameHasOneStableNumberOfItsOwn) {
  const std::vector<std::string> names = {"ZELEOA", "ZELABORTACQ", "TRABEQMSGOlmiraRecorder",
                                          "TRABEQMSGOlmiraRecorderINUSE", "zeleoa", "TRABEQMSGÉcho",
                                          std::string(platform::kMaxMessageNameLength, 'n'), kCollidingA,
                                          kCollidingB};
  std::vector<platform::MessageNumber> numbers;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const platform::MessageNumber number = platform::RegisterMessage(name.c_str());
    EXPECT_GE(number, platform::kFirstRegisteredMessage);
    EXPECT_EQ(platform::RegisterMessage(name.c_str()), number);
    EXPECT_EQ(platform::GetMessageName(number), name);
    for (const platform::MessageNumber other : numbers) EXPECT_NE(number, other);
    numbers.push_back(number);
  }
}

TEST(MessageNumbers, NamesThatCannotTravelGetNoNumber) {
  const std::vector<std::string> names = {"", std::string(platform::kMaxMessageNameLength + 1, 'n'),
                                          "TRABEQMSG\xff", "TRABEQMSG\xc3", "TRABEQMSG\xed\xa0\x80",
                                          "TRABEQMSG\xc0\xaf"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::RegisterMessage(name.c_str()), 0u);
  }
  EXPECT_EQ(platform::RegisterMessage(nullptr), 0u);
  EXPECT_EQ(platform::GetMessageName(0), "");
}

class Broadcasts : public ::testing::Test {
 protected:
  PrivateSessionBus m_bus;
};

TEST_F(Broadcasts, ComeBackToTheSenderInOrderAsBroadcastWindowMessages) {
  const platform::MessageNumber end = platform::RegisterMessage("ZELEOA");
  const platform::MessageNumber abort = platform::RegisterMessage("ZELABORTACQ");
  const platform::MessageNumber a = platform::RegisterMessage(kCollidingA);
  const platform::MessageNumber b = platform::RegisterMessage(kCollidingB);
  for (const platform::MessageNumber number : {end, a, abort, b, end}) ASSERT_TRUE(platform::PostBroadcast(number));

  std::vector<platform::Message> received;
  platform::Message message;
  while (received.size() < 5 && platform::WaitForMessage(kPatience, &message)) received.push_back(message);
  ASSERT_EQ(received.size(), 5u);
  const std::vector<platform::MessageNumber> expected = {end, a, abort, b, end};
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].number, expected[i]) << i;
    EXPECT_EQ(received[i].window, platform::kBroadcastWindow);
    EXPECT_EQ(received[i].wParam, 0u);
    EXPECT_EQ(received[i].lParam, 0);
  }
  EXPECT_FALSE(platform::WaitForMessage(50ms, &message));
  EXPECT_FALSE(platform::PostBroadcast(0));
  EXPECT_FALSE(platform::PostBroadcast(0xFFFFFFF0u));
}

// An event loop watches the descriptor and polls when it is readable; a
// handler may post, and what it posts arrives after what was already there.
TEST_F(Broadcasts, DescriptorWakesAnEventLoopThatPolls) {
  const platform::MessageNumber end = platform::RegisterMessage("ZELEOA");
  const platform::MessageNumber abort = platform::RegisterMessage("ZELABORTACQ");
  const int fd = platform::GetMessageFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::PollMessages(nullptr), 0u);

  ASSERT_TRUE(platform::PostBroadcast(end));
  ASSERT_TRUE(platform::PostBroadcast(end));
  std::vector<platform::MessageNumber> seen;
  bool replied = false;
  const auto handler = [&](const platform::Message& message) {
    seen.push_back(message.number);
    if (!replied) {
      replied = true;
      platform::PostBroadcast(abort);
    }
  };
  for (int round = 0; round < 100 && seen.size() < 3; ++round) {
    pollfd watch = {fd, POLLIN, 0};
    if (::poll(&watch, 1, 200) > 0) platform::PollMessages(handler);
  }
  EXPECT_EQ(seen, (std::vector<platform::MessageNumber>{end, end, abort}));
}

// Other programs may send anything on the bus: only a well-formed name makes
// a message, and a name never registered here is registered on arrival.
TEST_F(Broadcasts, OnlyWellFormedSignalsFromOtherProgramsBecomeMessages) {
  const char* const stranger = "TRABEQMSGStrangerFromAnotherProgram";
  ASSERT_GE(platform::GetMessageFd(), 0);
  for (const char* body : {"string:", "int32:7", "string:TRABEQMSGStrangerFromAnotherProgram"}) {
    ChildProcess send({"/usr/bin/dbus-send", "--session", "--type=signal", "/com/trabeq/Olmira/Messages",
                       "com.trabeq.Olmira.Messages.Broadcast", body});
    ASSERT_EQ(send.Wait(), 0) << body;
  }
  platform::Message message;
  ASSERT_TRUE(platform::WaitForMessage(kPatience, &message));
  EXPECT_EQ(platform::GetMessageName(message.number), stranger);
  EXPECT_EQ(platform::RegisterMessage(stranger), message.number);
  const platform::MessageNumber marker = platform::RegisterMessage("ZELEOA");
  ASSERT_TRUE(platform::PostBroadcast(marker));
  EXPECT_EQ(Receive(1), std::vector<std::string>{"ZELEOA"});
}

// Another program's flood of names takes no place in this process's table:
// a real message after it still arrives with its name, a name of the flood
// that collides with one of this process's names keeps a number of its own,
// and the process can still register names.
TEST_F(Broadcasts, AFloodOfForeignNamesNeitherFillsTheTableNorHidesARealMessage) {
  ASSERT_GE(platform::GetMessageFd(), 0);
  const platform::MessageNumber own = platform::RegisterMessage(kCollidingA);
  const std::size_t flood = platform::kMaxRegisteredMessages + 600;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A program of its own, on a connection of its own.
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
    auto emit = [&](const std::string& name) {
      if (result >= 0) {
        result = sd_bus_emit_signal(bus, "/com/trabeq/Olmira/Messages", "com.trabeq.Olmira.Messages", "Broadcast",
                                    "s", name.c_str());
      }
    };
    for (std::size_t i = 0; i < flood; ++i) emit("TRABEQMSGFlood" + std::to_string(i));
    emit(kCollidingB);
    emit("ZELEOA");
    if (result >= 0) result = sd_bus_flush(bus);
    ::_exit(result >= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::size_t received = 0;
  bool real = false, collided = false;
  platform::Message message;
  while (!real && platform::WaitForMessage(kPatience, &message)) {
    ++received;
    const std::string name = platform::GetMessageName(message.number);
    real = name == "ZELEOA";
    if (name == kCollidingB) {
      collided = true;
      EXPECT_NE(message.number, own);
    }
  }
  EXPECT_TRUE(real);
  EXPECT_TRUE(collided);
  EXPECT_EQ(received, flood + 2);
  EXPECT_EQ(platform::GetMessageName(own), kCollidingA);
  EXPECT_NE(platform::RegisterMessage("TRABEQMSGOwnAfterTheFlood"), 0u);
}

}  // namespace

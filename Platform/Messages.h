#pragma once
// Registered messages and broadcasts between the programs of the suite.
//
// A program gives a message name ("ZELEOA") to RegisterMessage and gets a
// number for it; a broadcast of that number reaches every program of the
// suite that listens, the sender included, in the order in which one program
// posted its broadcasts. The program's message loop receives the messages as
// Message records (broadcast window, number, both parameters 0).
//
// Transport: the D-Bus session bus named by DBUS_SESSION_BUS_ADDRESS (only
// that variable: no other bus is guessed). A broadcast is one signal
//   path      /com/trabeq/Olmira/Messages
//   interface com.trabeq.Olmira.Messages
//   member    Broadcast
//   body      "s": the message name
// Any program that speaks D-Bus can post or watch these messages, e.g.
//   dbus-send --session --type=signal /com/trabeq/Olmira/Messages
//             com.trabeq.Olmira.Messages.Broadcast string:ZELEOA   (one line)
//
// Numbers: the signal carries the name, never the number, so a receiver
// always matches messages by name. The number is the name's FNV-1a 32-bit
// hash mapped into [kFirstRegisteredMessage, 0xFFFFFFFF]; every program that
// registers a name gets the same number for it (also in a later run). Should
// two names ever hash alike, the name registered second in a process takes
// the next free number there: within a process distinct names always have
// distinct numbers, and delivery stays right because it goes by name. Names
// are case-sensitive UTF-8 texts of 1 to kMaxMessageNameLength bytes. A
// process holds at most kMaxRegisteredMessages names, all of them its own
// (RegisterMessage). A broadcast of a name the process has not registered is
// delivered all the same (the loop sees every message of the bus, as a window
// sees every broadcast) without taking a place in the table, so that another
// program's flood of names cannot fill it: it carries the name's hash number
// (or the next number no registered name holds, so it never passes for a
// registered message), and GetMessageName gives its name while the loop
// handles it (the last 64 such messages handed out are remembered).
//
// Connection: one per process, opened on the first call that needs the bus
// (posting, or asking for messages or the descriptor). From then on the
// process receives every broadcast and must drain them with PollMessages or
// WaitForMessage. Without a usable bus (variable unset or empty, bus
// unreachable, or the connection lost later) posting and listening do
// nothing and one trace line says why; no further attempt is made until
// CloseMessageConnection.
//
// Message loops:
//   - plain program: loop on WaitForMessage.
//   - event loop (Qt): watch GetMessageFd() for reading (QSocketNotifier) and
//     call PollMessages when it fires, and once after hooking it up: messages
//     that arrive while the connection is set up can already be buffered in
//     the process, where the descriptor no longer shows them.
//
// Thread-safety: RegisterMessage and GetMessageName may be called from any
// thread. The connection functions belong to one thread, the one that runs
// the message loop.

// On Windows (Platform/windows/Messages.cpp) a number is
// RegisterWindowMessageW's (the same for every program of the session, not
// across restarts), a broadcast is PostMessageW to HWND_BROADCAST, and the
// connection is a hidden top-level window of the calling thread (broadcasts
// reach top-level windows only). GetMessageFd gives -1: a program waits with
// WaitForMessage or calls PollMessages from its own message loop. Without a
// desktop (Wine without a display driver) the window cannot be made, and
// nothing is sent or received.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using MessageNumber = std::uint32_t;
using WindowHandle = std::uintptr_t;

// The window of a broadcast: every top-level window of every program.
constexpr WindowHandle kBroadcastWindow = 0xFFFF;
// Registered numbers are at least this; smaller numbers are the program's own.
constexpr MessageNumber kFirstRegisteredMessage = 0xC000;
constexpr std::size_t kMaxMessageNameLength = 255;
constexpr std::size_t kMaxRegisteredMessages = 0x4000;

// One message as a message loop retrieves it.
struct Message {
  WindowHandle window = 0;
  MessageNumber number = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// The number of `name`, registering it on first use. Returns 0 when the name
// is null, empty, longer than kMaxMessageNameLength, not valid UTF-8, or the
// process's table is full. Does not need the bus.
MessageNumber RegisterMessage(const char* name);

// The name registered for `number`, or the name of a recently handed-out
// message of that number; empty when there is none.
std::string GetMessageName(MessageNumber number);

// Opens the process's connection if it is not open yet. True when it is
// open. On false, `error` (if given) receives the reason in one sentence.
bool OpenMessageConnection(std::string* error = nullptr);

// Closes the connection and drops messages not yet retrieved. The next call
// that needs the bus tries again with the environment as it is then (and may
// trace its reason once more). Registered numbers stay.
void CloseMessageConnection();

// Broadcasts the registered message `number` to every listening program,
// this one included. Returns true once the signal has left for the bus;
// false without a bus or when `number` is not registered.
bool PostBroadcast(MessageNumber number);

// The descriptor that becomes readable when messages arrive; -1 without a bus.
// Owned by the connection: do not close it.
int GetMessageFd();

// Hands every message that has arrived, oldest first, to `handler`, without
// waiting. Returns how many were handed on (0 without a bus). `handler` may
// post broadcasts.
std::size_t PollMessages(const std::function<void(const Message&)>& handler);

// Waits up to `timeout` (negative: without limit) for the next message and
// stores it in `message`. Returns false when none arrived in time; without a
// bus it just waits out the timeout.
bool WaitForMessage(std::chrono::milliseconds timeout, Message* message);

}  // namespace platform

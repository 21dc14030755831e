#pragma once
// LibMessageParser: the suite's messages between programs.
//
// It does two things:
//   - keeps a second copy of a program from running. The new copy announces
//     itself ("TRABEQMSG" + application name); a copy that is already running
//     answers ("TRABEQMSG" + application name + "INUSE"), and the new copy
//     then closes its main window (LibApplication::CloseMainWindow).
//   - broadcasts the acquisition events "ZELEOA" (end of acquisition) and
//     "ZELABORTACQ" (abort of acquisition) to every program that listens,
//     the sender included.
// Programs with the same application name share the announce and reply
// messages; programs with different names never see each other's.
//
// Use: make the one instance at start (or let GetInstance make it), call
// AnnounceApplication once the main window exists, and hand every message
// the message loop retrieves (platform::PollMessages / WaitForMessage) to
// ParseMessage before dispatching it. Without that, no reply is ever sent.
//
// The exchange when a second copy starts while a first one runs: the second
// copy announces (its flag 1) and receives its own announce back (flag 0);
// the first receives the announce, replies (its flag 1) and receives its own
// reply back (flag 0); the second receives the reply with its flag at 0 and
// closes its main window. This rests on broadcasts reaching each program in
// the order in which they were posted.
//
// Without a session bus, posting and listening do nothing (Platform/Messages.h):
// every copy keeps running.
//
// Thread-safety: one instance per process, used on the thread that runs the
// message loop.

#include <cstddef>
#include <cstdint>

#include "Platform/Messages.h"

class LibMessageParser {
 public:
  static constexpr const char* kEndOfAcquisitionName = "ZELEOA";
  static constexpr const char* kAbortAcquisitionName = "ZELABORTACQ";
  static constexpr const char* kApplicationPrefix = "TRABEQMSG";
  static constexpr const char* kInUseSuffix = "INUSE";
  // Holds "TRABEQMSG" + application name + "INUSE" and the terminating zero.
  // A longer application name is cut (at a character boundary) to what fits,
  // so that the announce and the reply name always differ.
  static constexpr std::size_t kNameBufferSize = 80;

  // Registers the instance and the four message numbers. `unused` has no
  // meaning here (the library passes 0). REQUIRES: no instance exists yet.
  explicit LibMessageParser(std::uint32_t unused);

  // Hooks for derived classes; here they do nothing, and nothing in the
  // library calls them.
  virtual void Hook1(std::uint32_t value);
  virtual void Hook2(std::uint32_t value);
  virtual void Hook3(std::uint32_t value);

  // Clears the instance. (The program's joystick capture, released here on
  // other systems, does not exist on Linux: nothing to release.)
  virtual ~LibMessageParser();

  LibMessageParser(const LibMessageParser&) = delete;
  LibMessageParser& operator=(const LibMessageParser&) = delete;

  // The one instance. When none exists, writes
  // "Warning, LibMessageParser is not initialized...\n" to the trace and makes
  // one, which stays until the process ends.
  static LibMessageParser* GetInstance();

  // Broadcasts this program's announce message (the flag is set to 1 first).
  void AnnounceApplication();

  // Reacts to the announce and reply messages of this program's name; true
  // when the message was consumed. Every other message: false, untouched.
  bool ParseMessage(const platform::Message& message);

  // Broadcast "ZELEOA" / "ZELABORTACQ". REQUIRES: an instance exists.
  static void PostEndOfAcquisition();
  static void PostAbortAcquisition();

  // Registered numbers, for the program's message handling. Read-only for
  // callers; 0 until the first instance registers them (or if registering
  // failed: then no message matches).
  static inline std::uint32_t s_msgEndOfAcquisition = 0;
  static inline std::uint32_t s_msgAbortAcquisition = 0;
  static inline std::uint32_t s_msgApplication = 0;
  static inline std::uint32_t s_msgApplicationInUse = 0;

 protected:
  // 1 while a broadcast of this process is on its way back to itself, else 0.
  std::int32_t m_announcePending = 0;

 private:
  static inline LibMessageParser* s_parser = nullptr;
};

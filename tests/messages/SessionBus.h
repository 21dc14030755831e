#pragma once
// Fixtures of the message tests: a private D-Bus session bus, a chosen bus
// environment, and a child program whose output the test reads line by line.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TestSupport.h"

namespace messagestest {

// Generous: the sanitizer build on a loaded machine is slow; a passing test
// never waits this long.
constexpr std::chrono::milliseconds kPatience{20000};

// Sets DBUS_SESSION_BUS_ADDRESS to `address` (nullptr: unsets it) and closes
// the process's message connection, for the object's lifetime; restores both.
class BusEnvironment {
 public:
  explicit BusEnvironment(const char* address);
  ~BusEnvironment();
  BusEnvironment(const BusEnvironment&) = delete;
  BusEnvironment& operator=(const BusEnvironment&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

// A dbus-daemon of our own (never the user's bus), made the session bus of
// this process and of the children it starts, for the object's lifetime.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& address() const { return m_address; }

 private:
  testsupport::TempDir m_dir;
  std::string m_address;
  pid_t m_pid = -1;
  BusEnvironment* m_environment = nullptr;
};

// A program started with the test's environment, changed by `environment`:
// "NAME=value" sets, "NAME" unsets. Killed when the object goes if still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until standard output (error) holds the whole line `line`; false
  // when the program ended without it or time ran out.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = kPatience);
  bool WaitForErrorLine(const std::string& line, std::chrono::milliseconds timeout = kPatience);
  // Waits for the program to end: its exit status, or -1 if it had to be killed.
  int Wait(std::chrono::milliseconds timeout = kPatience);
  bool Running();

  // Output so far (what has been read), as lines.
  std::vector<std::string> Lines();
  std::vector<std::string> ErrorLines();

 private:
  bool WaitFor(const std::string& line, bool error, std::chrono::milliseconds timeout);
  // Reads what is there, waiting at most `wait` for something; false when both streams ended.
  bool Pump(std::chrono::milliseconds wait);
  void Reap(bool block);

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_outText;
  std::string m_errText;
  bool m_exited = false;
  int m_status = -1;
};

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace messagestest

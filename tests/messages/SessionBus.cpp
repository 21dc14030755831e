/*
 * Test fixtures that run a program against its own D-Bus session bus and read its output.
 * BusEnvironment swaps DBUS_SESSION_BUS_ADDRESS and calls platform::CloseMessageConnection on
 * entry and again on exit. PrivateSessionBus launches dbus-daemon, reads back its address and pid,
 * and installs a BusEnvironment for that address. ChildProcess spawns a program with an edited
 * copy of this process's environment and pipes on its standard output and error. Pump gathers pipe
 * data into two text buffers, and every waiting or listing call works on those buffers.
 */
#include "SessionBus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Messages.h"

// The current environment, copied by ChildProcess as the base of each child's environment.
extern char** environ;

namespace messagestest {

// Only lines ended by '\n' are returned, and empty lines are kept: "a\n\nb" gives {"a", ""} and
// the trailing "b" is left out.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // an unfinished line waits for its end
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

BusEnvironment::BusEnvironment(const char* address) {
  // The value is copied before setenv runs, because setenv may invalidate the pointer that getenv
  // returned.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    m_had = true;
    m_old = old;
  }
  if (address != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The variable is changed before the connection is closed, so the next connection sees the new
  // address.
  platform::CloseMessageConnection();
}

BusEnvironment::~BusEnvironment() {
  // This mirrors the constructor: the connection made under the temporary address is closed before
  // the old value comes back.
  platform::CloseMessageConnection();
  if (m_had) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_old.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// m_dir is constructed before this body runs, so its path can name the bus socket as "<dir>/bus".
PrivateSessionBus::PrivateSessionBus() {
  const std::string command = "dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 "
                              "--address=unix:path=" + m_dir.str() + "/bus";
  FILE* output = ::popen(command.c_str(), "r");
  if (output == nullptr) throw std::runtime_error("cannot start dbus-daemon");
  char line[512];
  // dbus-daemon prints its address first and then its pid, one per line; the trailing newline is
  // stripped from the address.
  if (std::fgets(line, sizeof line, output) != nullptr) {
    m_address = line;
    while (!m_address.empty() && m_address.back() == '\n') m_address.pop_back();
  }
  // atol yields 0 for text that is not a number, and the check below then rejects it.
  if (std::fgets(line, sizeof line, output) != nullptr) m_pid = static_cast<pid_t>(std::atol(line));
  ::pclose(output);
  if (m_address.empty() || m_pid <= 0) throw std::runtime_error("dbus-daemon did not start");
  // The environment changes only once the daemon is known to run, so a failed start leaves the
  // process's bus address as it was.
  m_environment = new BusEnvironment(m_address.c_str());
}

PrivateSessionBus::~PrivateSessionBus() {
  // The environment is restored and the connection closed before the daemon gets SIGTERM, so the
  // connection never outlives its bus.
  delete m_environment;
  if (m_pid > 0) ::kill(m_pid, SIGTERM);
}

// Each change first removes any entry with the same name, then adds itself only if it holds '='.
// For example, "LANG=C" replaces LANG and "HOME" drops HOME.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : environment) {
    const std::string name = change.substr(0, change.find('='));
    // The match includes the '=', so removing "PATH" leaves an entry such as "PATHX=1" alone.
    std::erase_if(env, [&name](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  std::vector<char*> envp;
  // These pointers point into env, which stays unchanged until posix_spawn has copied them.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // argv is copied because posix_spawn needs non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  int out[2];
  int err[2];
  // O_CLOEXEC keeps these descriptors out of the child; the dup2 copies on 1 and 2 do not carry
  // the flag, so only they survive exec.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // posix_spawn does no PATH search, so argv[0] must be a path to the program.
  const int result = ::posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent closes its write ends, so a read returns end of file once every writer has gone.
  m_out = out[0];
  m_err = err[0];
  if (result != 0) {
    // A pid of -1 tells Reap and the destructor that there is no child.
    m_pid = -1;
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(result));
  }
}

ChildProcess::~ChildProcess() {
  // A child still running is killed and reaped with a blocking wait, so it is not left as a
  // zombie.
  if (m_pid > 0 && !m_exited) {
    ::kill(m_pid, SIGKILL);
    Reap(true);
  }
  if (m_out >= 0) ::close(m_out);
  if (m_err >= 0) ::close(m_err);
}

void ChildProcess::Reap(bool block) {
  if (m_exited || m_pid <= 0) return;
  int status = 0;
  if (::waitpid(m_pid, &status, block ? 0 : WNOHANG) == m_pid) {
    m_exited = true;
    // A child ended by a signal reports -1, the same as a killed or timed-out one.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

// Only open pipes are polled, and each ready pipe gets one read of up to 4096 bytes. End of file,
// or any read error other than EINTR, closes that pipe. A timeout or poll failure still returns
// true, so callers keep looping until their own deadline.
bool ChildProcess::Pump(std::chrono::milliseconds wait) {
  pollfd fds[2];
  nfds_t count = 0;
  if (m_out >= 0) fds[count++] = {m_out, POLLIN, 0};
  if (m_err >= 0) fds[count++] = {m_err, POLLIN, 0};
  if (count == 0) return false;
  if (::poll(fds, count, static_cast<int>(wait.count())) <= 0) return true;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    const bool isOut = fds[i].fd == m_out;
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      (isOut ? m_outText : m_errText).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      (isOut ? m_out : m_err) = -1;
    }
  }
  return true;
}

bool ChildProcess::WaitFor(const std::string& line, bool error, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole buffer is split again each round, so a line already read before the call also
    // counts.
    for (const std::string& seen : SplitLines(error ? m_errText : m_outText)) {
      if (seen == line) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Each wait is at most 100 ms: a 250 ms timeout polls for 100, then 100, then 50 ms. When both
    // streams have ended, the line can no longer come, so it returns false.
    if (!Pump(std::min(left, std::chrono::milliseconds(100)))) return false;
  }
}

bool ChildProcess::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  return WaitFor(line, false, timeout);
}

bool ChildProcess::WaitForErrorLine(const std::string& line, std::chrono::milliseconds timeout) {
  return WaitFor(line, true, timeout);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_exited) {
    Reap(false);
    if (m_exited) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      Reap(true);
      m_status = -1;
      break;
    }
    // Once both pipes are closed, Pump returns false at once, so the loop sleeps instead of
    // spinning.
    if (!Pump(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The program is gone: read what it left in the pipes, up to their end.
  for (int round = 0; round < 50 && (m_out >= 0 || m_err >= 0); ++round) Pump(std::chrono::milliseconds(100));
  // The drain after the exit is at most 50 rounds of 100 ms, so a pipe held open elsewhere delays
  // this by about five seconds at most.
  return m_status;
}

bool ChildProcess::Running() {
  Reap(false);
  return !m_exited;
}

std::vector<std::string> ChildProcess::Lines() {
  // A zero wait reads only data already in the pipes, and a partial last line is not returned.
  Pump(std::chrono::milliseconds(0));
  return SplitLines(m_outText);
}

std::vector<std::string> ChildProcess::ErrorLines() {
  Pump(std::chrono::milliseconds(0));
  return SplitLines(m_errText);
}

}  // namespace messagestest

// olmira-msg: broadcasts the suite's acquisition messages and prints the
// suite's messages as they pass on the session bus. For administrators and
// test scripts.
//
//   olmira-msg post end-of-acquisition | abort-acquisition
//   olmira-msg listen [--count N] [--timeout SECONDS]
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibMessageParser.h"
#include "Platform/Messages.h"

namespace {

// The two words `post` accepts; CLI::IsMember in main lets no other through, and Post relies on
// that.
constexpr const char* kEndOfAcquisition = "end-of-acquisition";
constexpr const char* kAbortAcquisition = "abort-acquisition";

// The suite's own messages: the two acquisition events and every program's
// announce and reply.
bool IsSuiteMessage(std::string_view name) {
  // Announce and reply names are matched by their shared prefix, so every program's pair is caught
  // without a list.
  return name == LibMessageParser::kEndOfAcquisitionName || name == LibMessageParser::kAbortAcquisitionName ||
         name.starts_with(LibMessageParser::kApplicationPrefix);
}

int Post(const std::string& event) {
  std::string reason;
  if (!platform::OpenMessageConnection(&reason)) {
    std::fprintf(stderr, "olmira-msg: cannot post %s: %s\n", event.c_str(), reason.c_str());
    return 1;
  }
  LibMessageParser parser(0);
  // Any word but end-of-acquisition posts the abort message, which holds only because main checks
  // the word.
  const std::uint32_t number = event == kEndOfAcquisition ? LibMessageParser::s_msgEndOfAcquisition
                                                          : LibMessageParser::s_msgAbortAcquisition;
  const bool posted = platform::PostBroadcast(number);
  // The connection is closed before the result is reported, so the failing path closes it as well.
  platform::CloseMessageConnection();
  if (!posted) {
    std::fprintf(stderr, "olmira-msg: cannot post %s: the session bus refused the message\n", event.c_str());
    return 1;
  }
  return 0;
}

int Listen(std::optional<std::size_t> count, std::optional<double> timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  std::string reason;
  if (!platform::OpenMessageConnection(&reason)) {
    std::fprintf(stderr, "olmira-msg: cannot listen: %s\n", reason.c_str());
    return 1;
  }
  // The notice goes to stderr and is flushed before the first wait, so a script can wait for it
  // before posting; stdout carries only message names.
  std::fprintf(stderr, "olmira-msg: listening\n");
  std::fflush(stderr);

  std::optional<Clock::time_point> deadline;
  if (timeoutSeconds) {
    // Fractional seconds are converted to the clock's units: --timeout 0.25 gives a deadline 250
    // ms ahead.
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeoutSeconds));
  }
  std::size_t seen = 0;
  while (!count || seen < *count) {
    // Without a deadline, -1 ms is passed to WaitForMessage.
    std::chrono::milliseconds wait(-1);
    if (deadline) {
      // Rounding up keeps a remainder of 0.4 ms from becoming a wait of 0 ms; once the deadline
      // has passed the loop ends.
      wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (wait.count() <= 0) break;
    }
    platform::Message message;
    // Nothing received: the loop goes round and recomputes the time left.
    if (!platform::WaitForMessage(wait, &message)) continue;
    const std::string name = platform::GetMessageName(message.number);
    if (!IsSuiteMessage(name)) continue;
    std::printf("%s\n", name.c_str());
    // Flushed per line, so a reader on a pipe sees each name as it arrives.
    std::fflush(stdout);
    ++seen;
  }
  platform::CloseMessageConnection();
  // Only --count can fail: without it the loop ends only at the deadline, and that ends with 0.
  if (count && seen < *count) {
    std::fprintf(stderr, "olmira-msg: timed out after %zu of %zu messages\n", seen, *count);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  LibApplication::SetName("olmira-msg");

  CLI::App app{"Posts and watches the Olmira suite's messages on the D-Bus session bus."};
  // Exactly one subcommand must be given, so main takes whichever was parsed.
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 on success; 1 when there is no session bus (DBUS_SESSION_BUS_ADDRESS),\n"
      "posting fails, or listen --count N ends by its timeout before N messages.");

  std::string event;
  CLI::App* post = app.add_subcommand("post", "Broadcast an acquisition message to every program of the suite.");
  post->add_option("message", event, "end-of-acquisition (ZELEOA) or abort-acquisition (ZELABORTACQ)")
      ->required()
      ->check(CLI::IsMember({kEndOfAcquisition, kAbortAcquisition}));

  std::optional<std::size_t> count;
  std::optional<double> timeout;
  CLI::App* listen = app.add_subcommand(
      "listen", "Print the name of each message of the suite as it arrives, one a line (ZELEOA, ZELABORTACQ, "
                "TRABEQMSG<application>, TRABEQMSG<application>INUSE).");
  listen->add_option("--count", count, "End after N messages")->check(CLI::PositiveNumber)->type_name("N");
  listen->add_option("--timeout", timeout, "End after SECONDS seconds")
      ->check(CLI::PositiveNumber)
      ->type_name("SECONDS");

  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's status.
  CLI11_PARSE(app, argc, argv);

  if (post->parsed()) return Post(event);
  // With exactly one subcommand required and post not parsed, it was listen.
  return Listen(count, timeout);
}

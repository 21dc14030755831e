// messages_peer: a tiny program of the suite for the message tests.
//
//   messages_peer <application> [--announce] [--post end|abort]...
//                 [--count N] [--timeout SECONDS]
//
// Names itself <application>, makes its LibMessageParser, optionally
// announces and posts acquisition messages, then runs a message loop that
// feeds ParseMessage. It writes one line per event to standard output:
//   ready                       the parser exists and the bus is open (or off)
//   announced                   after AnnounceApplication
//   <name> consumed|passed      each message retrieved, with ParseMessage's answer
//   closed                      its main window was closed; it then ends
//   done                        N messages were retrieved; it then ends
//   timeout                     the time ran out (default 30 s); it then ends
// It ends with status 0 in each case, 2 on a bad command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibMessageParser.h"
#include "Platform/Messages.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: messages_peer <application> [--announce] [--post end|abort]... [--count N] "
               "[--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  bool announce = false;
  std::vector<std::string> posts;
  long count = 0;
  double timeoutSeconds = 30.0;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--announce") {
      announce = true;
    } else if (arg == "--post" && i + 1 < argc && (std::string_view(argv[i + 1]) == "end" ||
                                                    std::string_view(argv[i + 1]) == "abort")) {
      posts.emplace_back(argv[++i]);
    } else if (arg == "--count" && i + 1 < argc) {
      count = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeoutSeconds = std::strtod(argv[++i], nullptr);
    } else {
      return Usage();
    }
  }

  LibApplication::SetName(argv[1]);
  bool closed = false;
  LibApplication::SetMainWindowCloser([&closed] { closed = true; });

  LibMessageParser parser(0);
  platform::OpenMessageConnection();
  Say("ready");
  if (announce) {
    parser.AnnounceApplication();
    Say("announced");
  }
  for (const std::string& post : posts) {
    if (post == "end") {
      LibMessageParser::PostEndOfAcquisition();
    } else {
      LibMessageParser::PostAbortAcquisition();
    }
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  long seen = 0;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Say("timeout");
      break;
    }
    platform::Message message;
    if (!platform::WaitForMessage(left, &message)) continue;
    const bool consumed = parser.ParseMessage(message);
    Say(platform::GetMessageName(message.number) + (consumed ? " consumed" : " passed"));
    if (closed) {
      Say("closed");
      break;
    }
    if (count > 0 && ++seen >= count) {
      Say("done");
      break;
    }
  }
  platform::CloseMessageConnection();
  return 0;
}

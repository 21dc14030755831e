// The debug trace, the same on every system; only the debugger channel is each system's.
#include "Platform/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/common/SystemHooks.h"

namespace platform {
namespace {

std::mutex g_lock;
TraceSink g_sink;
AssertHandler g_assertHandler;

// The sink chosen by OLMIRA_TRACE when no sink is installed.
void WriteToEnvironmentSink(std::string_view line) {
  // Read once, by the first line that reaches the default outputs; later changes to the variable
  // have no effect.
  static const char* const target = std::getenv("OLMIRA_TRACE");
  // Unset, empty or "0" means no output here; "1" or "stderr" means standard error; any other
  // value is a file path.
  if (target == nullptr || *target == '\0' || std::string_view(target) == "0") return;
  const std::string_view choice(target);
  if (choice == "1" || choice == "stderr") {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  // Opened and closed for each line, so each line reaches the file on its own; when the file
  // cannot be opened the line is dropped.
  if (FILE* file = std::fopen(target, "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

void Emit(std::string_view line) {
  // The lock is held while the sink runs, so lines from different threads never interleave; a sink
  // must not call Trace or SetTraceSink.
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_sink) {
    g_sink(line);
  } else {
    system::WriteToDebugger(line);
    WriteToEnvironmentSink(line);
  }
}

}  // namespace

void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // vsnprintf consumes its va_list, so the length is measured on a copy; a negative (format error)
  // or zero length emits nothing.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    Emit(std::string_view(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(args);
}

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> guard(g_lock);
  TraceSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

AssertHandler SetAssertHandler(AssertHandler handler) {
  std::lock_guard<std::mutex> guard(g_lock);
  AssertHandler previous = std::move(g_assertHandler);
  g_assertHandler = std::move(handler);
  return previous;
}

void AssertFailed(const char* expression, const char* file, int line) {
  AssertHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handler = g_assertHandler;
  }
  if (handler) {
    handler(expression, file, line);
    return;
  }
  // Without a handler the failure is traced and printed to standard error, and execution goes on
  // unless OLMIRA_ASSERT_ABORT is exactly "1".
  Trace("Assertion failed: %s (%s:%d)\n", expression, file, line);
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
  const char* abortChoice = std::getenv("OLMIRA_ASSERT_ABORT");
  if (abortChoice != nullptr && std::string_view(abortChoice) == "1") std::abort();
}

}  // namespace platform

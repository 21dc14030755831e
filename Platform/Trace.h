#pragma once
// Debug trace and debug assertions.
//
// Trace lines are the system's diagnostic channel: fixed texts such as
// "Cannot open key '%s'\n". They go to one process-wide sink. Nothing is
// written unless a sink is installed (tests do) or the user switches the
// trace on with the environment variable OLMIRA_TRACE:
//   OLMIRA_TRACE=1 or OLMIRA_TRACE=stderr  -> standard error
//   OLMIRA_TRACE=/some/file                -> appended to that file
//
// Assertions check preconditions and flag failures that the code goes on
// after. They exist in debug builds only (NDEBUG not defined). A failed
// assertion calls the installed handler; the default handler writes
// "Assertion failed: <expr> (<file>:<line>)\n" to the trace and to standard
// error and returns, unless OLMIRA_ASSERT_ABORT=1, in which case it aborts.
//
// Thread-safety: all functions may be called from any thread; the sink and
// handler are called under one lock.

#include <functional>
#include <string_view>

// MinGW's "printf" checks against the Microsoft runtime's formats; the
// library's formats (%zu, %lld) are the C99 ones its Windows build uses.
#ifdef __MINGW32__
#define OLMIRA_PRINTF_FORMAT gnu_printf
#else
#define OLMIRA_PRINTF_FORMAT printf
#endif

namespace platform {

using TraceSink = std::function<void(std::string_view line)>;
using AssertHandler = std::function<void(const char* expression, const char* file, int line)>;

// Writes one printf-formatted piece to the trace. The text is passed on as
// formatted: callers put "\n" where a line ends.
void Trace(const char* format, ...) __attribute__((format(OLMIRA_PRINTF_FORMAT, 1, 2)));

// Installs a sink (an empty function restores the environment's choice).
// Returns the previous sink.
TraceSink SetTraceSink(TraceSink sink);

// Installs an assertion handler (empty: the default). Returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);

// Called by OLMIRA_ASSERT; not for direct use.
void AssertFailed(const char* expression, const char* file, int line);

}  // namespace platform

#define OLMIRA_TRACE(...) ::platform::Trace(__VA_ARGS__)

#ifdef NDEBUG
#define OLMIRA_ASSERT(expression) static_cast<void>(0)
#define OLMIRA_VERIFY(expression) static_cast<void>(expression)
#else
#define OLMIRA_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::platform::AssertFailed(#expression, __FILE__, __LINE__))
// Evaluates in every build; checks only in debug builds.
#define OLMIRA_VERIFY(expression) OLMIRA_ASSERT(expression)
#endif

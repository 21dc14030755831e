/*
 * Test helpers, most of them scoped objects that save one piece of process state in their
 * constructor and put it back in their destructor: an environment variable, TZ, the trace sink,
 * the assertion handler, the version source or the registry hives. TempDir gives each of them, and
 * the tests, a fresh folder that is removed at the end, write rights included. On Windows,
 * PrivateHives redirects the two predefined roots to per-object keys, while elsewhere it points
 * two environment variables at hive files inside its TempDir. RunTogether forks children that wait
 * on a pipe, so that their bodies start together, and it collects their exit codes.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "Platform/windows/Win32.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Platform/Registry.h"

namespace testsupport {
namespace {

#ifdef _WIN32
// The runtime's environment, which getenv reads; an empty value removes a variable.
void SetVariable(const char* name, const char* value) { ::_putenv_s(name, value); }
void RemoveVariable(const char* name) { ::_putenv_s(name, ""); }
void ApplyTimeZone() { ::_tzset(); }
#else
void SetVariable(const char* name, const char* value) { ::setenv(name, value, 1); }
void RemoveVariable(const char* name) { ::unsetenv(name); }
// tzset makes the C runtime read TZ again; FixedTimeZone calls it after each change so that
// local-time conversions follow.
void ApplyTimeZone() { ::tzset(); }
#endif

// A variable that was absent before is removed again rather than left set to an empty value.
void RestoreVariable(const char* name, bool had, const std::string& old) {
  if (had) {
    SetVariable(name, old.c_str());
  } else {
    RemoveVariable(name);
  }
}

// The value is copied, because the pointer from getenv need not survive a later setenv of the same
// name.
bool SaveVariable(const char* name, std::string* old) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  *old = value;
  return true;
}

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Up to 100 random names are tried; create_directory returns false for a name that exists, so an
  // existing folder is never taken over, and after 100 misses the constructor throws.
  for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("olmira-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) m_path = candidate;
  }
  if (m_path.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  // mkdtemp replaces the six X's in place, creates the folder and returns null on failure.
  std::string pattern = (std::filesystem::temp_directory_path() / "olmira-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
#endif
}

TempDir::~TempDir() {
  // Every error is ignored, so the destructor never throws, even for a folder that has already
  // gone.
  std::error_code ignored;
  // Give back write rights that a test took away, so the folder can go.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator visits only the entries below m_path, not m_path itself.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  // Under path's operator/, an absolute `relative` replaces m_path; an existing file is
  // overwritten.
  const std::filesystem::path target = m_path / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  return target;
}

#ifdef _WIN32
// On Windows both roots are mapped, for this process, to fresh keys below
// HKEY_CURRENT_USER\Software\OlmiraTests (RegOverridePredefKey), removed afterwards.
namespace {
// Numbers each object in the process; together with the process id, it gives every PrivateHives
// its own key folder.
std::atomic<int> g_hivesCounter{0};

::HKEY OverrideRoot(::HKEY root, const std::wstring& path) {
  ::HKEY key = nullptr;
  ::RegCreateKeyExW(platform::win32::kCurrentUserRoot, path.c_str(), 0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
  ::RegOverridePredefKey(root, key);
  return key;
}
}  // namespace

// The tree is deleted first, so that keys left under the same name by an earlier run are not
// inherited.
PrivateHives::PrivateHives() {
  m_keyFolder = "Software\\OlmiraTests\\" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(g_hivesCounter.fetch_add(1));
  ::RegDeleteTreeW(platform::win32::kCurrentUserRoot, platform::win32::Widen(m_keyFolder).c_str());
  ::RegCloseKey(OverrideRoot(platform::win32::kLocalMachineRoot, platform::win32::Widen(machinePath())));
  ::RegCloseKey(OverrideRoot(platform::win32::kCurrentUserRoot, platform::win32::Widen(userPath())));
}

PrivateHives::~PrivateHives() {
  ::RegOverridePredefKey(platform::win32::kLocalMachineRoot, nullptr);
  ::RegOverridePredefKey(platform::win32::kCurrentUserRoot, nullptr);
  const std::wstring folder = platform::win32::Widen(m_keyFolder);
  ::RegDeleteTreeW(platform::win32::kCurrentUserRoot, folder.c_str());
  ::RegDeleteKeyW(platform::win32::kCurrentUserRoot, folder.c_str());
}

// The keys that stand for the roots (below the real HKEY_CURRENT_USER).
std::string PrivateHives::machinePath() const { return m_keyFolder + "\\machine"; }
std::string PrivateHives::userPath() const { return m_keyFolder + "\\user"; }
#else
PrivateHives::PrivateHives() {
  // Hives are closed both before the variables change and before they are restored, so no open
  // hive spans a change of paths.
  platform::RegCloseHives();
  m_hadMachine = SaveVariable("OLMIRA_MACHINE_HIVE", &m_oldMachine);
  m_hadUser = SaveVariable("OLMIRA_USER_HIVE", &m_oldUser);
  ::setenv("OLMIRA_MACHINE_HIVE", machinePath().c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", userPath().c_str(), 1);
}

PrivateHives::~PrivateHives() {
  platform::RegCloseHives();
  RestoreVariable("OLMIRA_MACHINE_HIVE", m_hadMachine, m_oldMachine);
  RestoreVariable("OLMIRA_USER_HIVE", m_hadUser, m_oldUser);
}

// Names the files only; nothing is created here.
std::string PrivateHives::machinePath() const { return (m_dir.path() / "machine.hive").string(); }
std::string PrivateHives::userPath() const { return (m_dir.path() / "user.hive").string(); }
#endif

TraceCapture::TraceCapture() {
  // Each line is appended as it comes and is not forwarded to the previous sink, which the
  // destructor reinstates.
  m_previous = platform::SetTraceSink([this](std::string_view line) { m_text.append(line); });
}

TraceCapture::~TraceCapture() { platform::SetTraceSink(std::move(m_previous)); }

AssertCapture::AssertCapture() {
  // The file, expression and line arguments are ignored; only the count is kept.
  m_previous = platform::SetAssertHandler([this](const char*, const char*, int) { ++m_count; });
}

AssertCapture::~AssertCapture() { platform::SetAssertHandler(std::move(m_previous)); }

ScopedVariable::ScopedVariable(const char* name, const char* value) : m_name(name) {
  m_had = SaveVariable(name, &m_old);
  if (value != nullptr) {
    SetVariable(name, value);
  } else {
    RemoveVariable(name);
  }
}

ScopedVariable::~ScopedVariable() { RestoreVariable(m_name, m_had, m_old); }

FixedTimeZone::FixedTimeZone(const char* tz) {
  m_had = SaveVariable("TZ", &m_old);
  SetVariable("TZ", tz);
  ApplyTimeZone();
}

FixedTimeZone::~FixedTimeZone() {
  RestoreVariable("TZ", m_had, m_old);
  ApplyTimeZone();
}

Windows95Family::Windows95Family()
    : m_previous(platform::SetVersionSource([](platform::OsVersionInfo* info, bool) {
        info->platformId = platform::VER_PLATFORM_WIN32_WINDOWS;
        info->majorVersion = 4;
        info->minorVersion = 10;
        return true;
      })) {}

Windows95Family::~Windows95Family() { platform::SetVersionSource(std::move(m_previous)); }

std::string ReadFile(const std::filesystem::path& path) {
  // A missing or unreadable file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and Windows's does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

#ifndef _WIN32
std::vector<int> RunTogether(int count, const std::function<int(int)>& body) {
  // Closed before forking, so that no child inherits an open hive from the parent.
  platform::RegCloseHives();
  int gate[2];
  // A failed pipe gives an empty vector, which callers that check the size catch.
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    // The child closes its copy of the write end and blocks on one byte; _exit skips exit handlers
    // and the test framework's teardown in the child, and 99 means that the read got no byte.
    if (pid == 0) {
      ::close(gate[1]);
      char go = 0;
      const ssize_t got = ::read(gate[0], &go, 1);
      ::_exit(got == 1 ? body(i) : 99);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  // Each child takes one byte: they start within a few microseconds of each other.
  const std::string release(static_cast<std::size_t>(count), 'g');
  // One write of `count` bytes releases all the children at once.
  const ssize_t written = ::write(gate[1], release.data(), release.size());
  ::close(gate[1]);
  EXPECT_EQ(written, static_cast<ssize_t>(count));
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as -1.
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}
#endif

}  // namespace testsupport

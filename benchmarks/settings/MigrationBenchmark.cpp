// A user's first start with many patient counters to migrate, as a user meets
// it: each start is a fresh process on a fresh user hive, with the page cache
// dropped first where the system allows it. Beside it, in the same run and
// interleaved, the reference: the same first start with no counter to migrate
// (the copy of the machine tree alone). Prints medians of wall and processor
// time.
//
//   settings_migration_benchmark [counters] [rounds]    (default 4000 counters, 5 rounds)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OlmiraLib/LibRegistry.h"
#include "Platform/Registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Argument with which main only constructs and destroys a LibRegistry and exits; TimeFirstStart
// starts this same program with it.
constexpr char kFirstStart[] = "--first-start";

// Creates or opens the key below root and writes one value. Returns false when either step fails,
// and a key it opened is closed before returning.
bool PutValue(platform::HKEY root, const std::string& keyPath, const char* name, std::uint32_t type,
              const void* data, std::uint32_t size) {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyEx(root, keyPath.c_str(), "class", platform::KEY_ALL_ACCESS, &key) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  const bool written = platform::RegSetValueEx(key, name, type, static_cast<const std::uint8_t*>(data), size) ==
                       platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return written;
}

// Writes into the machine hive, with the size counting the terminating NUL: "abc" is stored as 4
// bytes.
bool PutText(const std::string& keyPath, const char* name, const std::string& text) {
  return PutValue(platform::HKEY_LOCAL_MACHINE, keyPath, name, platform::REG_SZ, text.c_str(),
                  static_cast<std::uint32_t>(text.size() + 1));
}

// An installation: application and data folders, and `counters` machine patient counters.
bool ProvisionMachine(const fs::path& dir, int counters) {
  ::setenv("OLMIRA_MACHINE_HIVE", (dir / "machine.hive").c_str(), 1);
  // Any hive still open is closed before the writes and closed again after them, so the two
  // installations are provisioned one after the other with nothing held open between them.
  platform::RegCloseHives();
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "data");
  const std::string product = "Software\\Trabeq\\OLMIRA";
  // Both paths are stored with a trailing slash. The data folder is where a first start leaves the
  // OlmiraBase.ini whose lines main counts.
  bool ok = PutText(product, "PathApplications", (dir / "app").string() + "/") &&
            PutText(product + "\\Sessions\\default", "DefaultPath", (dir / "data").string() + "/");
  // All counter writes run inside one machine-hive transaction. The first failed write ends it
  // with ERROR_ACCESS_DENIED, which makes ok false.
  ok = ok && platform::RegTransaction(platform::HKEY_LOCAL_MACHINE, [&]() -> platform::LSTATUS {
              for (int i = 0; i < counters; ++i) {
                const std::uint32_t value = static_cast<std::uint32_t>(1000 + i);
                // The REG_DWORD data is laid out low byte first: counter 0 holds 1000 = 0x3E8,
                // stored as E8 03 00 00.
                const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                               static_cast<std::uint8_t>(value >> 16),
                                               static_cast<std::uint8_t>(value >> 24)};
                const std::string name = "P" + std::to_string(i);
                if (!PutValue(platform::HKEY_LOCAL_MACHINE, product + "\\Patients", name.c_str(), platform::REG_DWORD,
                              bytes, 4)) {
                  return platform::ERROR_ACCESS_DENIED;
                }
              }
              return platform::ERROR_SUCCESS;
            }) == platform::ERROR_SUCCESS;
  platform::RegCloseHives();
  return ok;
}

// sync runs first so that dirty pages are written out and can be dropped. Writing to drop_caches
// needs privilege, and the stream's state after the flush tells whether the drop worked.
bool DropPageCache() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

struct Timing {
  double wallMs = 0;
  double cpuMs = 0;
};

// One first start in a fresh process, on a fresh user hive and no base INI.
bool TimeFirstStart(const char* self, const fs::path& dir, bool dropCache, Timing* timing) {
  // Removing the user hive and its -wal and -shm side files makes every round a first start.
  for (const char* name : {"user.hive", "user.hive-wal", "user.hive-shm"}) fs::remove(dir / name);
  // The base INI is removed so that each start writes it anew; main checks its line count after
  // the last round.
  fs::remove(dir / "data" / "OlmiraBase.ini");
  if (dropCache) DropPageCache();
  ::setenv("OLMIRA_MACHINE_HIVE", (dir / "machine.hive").c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", (dir / "user.hive").c_str(), 1);
  // The clock starts before fork, so wall time includes process creation and exec.
  const auto start = Clock::now();
  const pid_t child = ::fork();
  // The child inherits the variables just set and runs this program with --first-start; exit
  // status 127 marks a failed exec.
  if (child == 0) {
    ::execl(self, self, kFirstStart, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource usage, so processor time counts the child alone.
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return false;
  timing->wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // User plus system time in ms: utime 1 s 200000 us and stime 0 s 300000 us give 1000 + 500 =
  // 1500.
  timing->cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  // Counts as success only on a normal exit with status 0; a child ended by a signal fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For an even count the upper middle is taken: {4,1,3,2} sorts to {1,2,3,4} and gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::size_t CountLines(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kFirstStart) {
    delete new LibRegistry("OLMIRA");
    return 0;
  }
  const int counters = argc > 1 ? std::atoi(argv[1]) : 4000;
  // A non-numeric counters argument reads as 0, and rounds is raised to at least 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path base = fs::temp_directory_path() /
                        ("olmira-migration-" + std::to_string(Clock::now().time_since_epoch().count()));
  const fs::path withCounters = base / "counters";
  const fs::path reference = base / "reference";
  if (!ProvisionMachine(withCounters, counters) || !ProvisionMachine(reference, 0)) {
    std::fprintf(stderr, "cannot provision the machine hives in %s\n", base.c_str());
    fs::remove_all(base);
    return 1;
  }

  // One trial drop decides, for the whole run, whether each start drops the cache.
  const bool dropCache = DropPageCache();
  std::printf("first start, fresh process per round, %d rounds interleaved; page cache %s\n", rounds,
              dropCache ? "dropped before each start" : "NOT dropped (no right to; warm cache)");
  std::vector<double> wall, cpu, refWall, refCpu;
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    Timing migration, copyOnly;
    // The reference start comes first in each round. If it fails, the migration start is skipped
    // and the loop ends.
    ok = TimeFirstStart(self.c_str(), reference, dropCache, &copyOnly) &&
         TimeFirstStart(self.c_str(), withCounters, dropCache, &migration);
    wall.push_back(migration.wallMs);
    cpu.push_back(migration.cpuMs);
    refWall.push_back(copyOnly.wallMs);
    refCpu.push_back(copyOnly.cpuMs);
  }
  const std::size_t lines = CountLines(withCounters / "data" / "OlmiraBase.ini");
  // The counters installation's base INI must hold one line per counter plus one: 4000 counters
  // give 4001 lines.
  if (!ok || lines != static_cast<std::size_t>(counters) + 1) {
    std::fprintf(stderr, "a first start failed, or the base INI holds %zu lines instead of %d\n", lines, counters + 1);
    fs::remove_all(base);
    return 1;
  }
  std::printf("with %5d counters to migrate: wall %8.1f ms  processor %8.1f ms  (median)\n", counters, Median(wall),
              Median(cpu));
  std::printf("reference, no counter:        wall %8.1f ms  processor %8.1f ms  (median)\n", Median(refWall),
              Median(refCpu));
  std::printf("difference (the counters copied into the user tree and migrated): wall %.1f ms\n",
              Median(wall) - Median(refWall));
  fs::remove_all(base);
  return 0;
}

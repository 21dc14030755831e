// Figures of `olmira-reg import`: a .reg file of about 26 MB describing an
// irregular tree (uneven depth and fan-out, every value kind, long texts and
// long hex lists, both roots, value and key deletions) imported into empty
// hives by a fresh olmira-reg process, with the page cache dropped before
// each run where the system allows it. Beside it, in the same rounds, the
// reference: `cat` reading the same file from an empty cache.
//
//   import_benchmark [--rounds N] [--megabytes M] [--keep DIR]
// Prints the median of N rounds (default 3) of wall time, processor time and
// peak resident memory of each command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double wallMs = 0, cpuMs = 0, peakMb = 0;
  int status = 0;
};

// Runs a command as a fresh process; its output goes to /dev/null.
Run Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    run.status = -1;
    return run;
  }
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

bool DropCaches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.close();
  return static_cast<bool>(drop);
}

// The .reg file: keys at depths 1 to 7 with 0 to 40 children, 0 to 12
// values each, of every kind the reader knows.
class FileMaker {
 public:
  explicit FileMaker(std::size_t targetBytes) : m_target(targetBytes) {}

  std::string Make() {
    m_out = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Eight trees of even size, one in four in the machine hive.
    for (int top = 0; top < 8; ++top) {
      m_budget = m_target / 8 * static_cast<std::size_t>(top + 1);
      const char* root = top % 4 == 3 ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
      Key(std::string(root) + "\\Software\\Trabeq\\Bench" + std::to_string(top), 1);
    }
    return std::move(m_out);
  }

 private:
  std::uint32_t Pick(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(m_random); }

  std::string Text(std::size_t length) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.\\\"";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = kLetters[Pick(sizeof kLetters - 1)];
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    return text;
  }

  void Hex(const char* kind, std::size_t bytes) {
    m_out += kind;
    std::size_t column = m_out.size() - m_out.rfind('\n');
    char byte[4];
    for (std::size_t i = 0; i < bytes; ++i) {
      std::snprintf(byte, sizeof byte, "%02x", Pick(256));
      m_out += byte;
      column += 2;
      if (i + 1 < bytes) {
        m_out += ',';
        ++column;
        if (column > 76) {
          m_out += "\\\r\n  ";
          column = 2;
        }
      }
    }
    m_out += "\r\n";
  }

  void Value(int index) {
    m_out += "\"" + (Pick(8) == 0 ? std::string("Name with spaces ") : std::string("v")) + std::to_string(index) + "\"=";
    // Mostly short values, as settings are; now and then a long one.
    const std::uint32_t kind = Pick(100);
    if (kind < 40) {
      m_out += "\"" + Text(Pick(13)) + "\"\r\n";
    } else if (kind < 70) {
      char dword[20];
      std::snprintf(dword, sizeof dword, "dword:%08x\r\n", Pick(0xFFFFFFFFu));
      m_out += dword;
    } else if (kind < 85) {
      Hex("hex:", 1 + Pick(8));
    } else if (kind < 90) {
      Hex("hex(2):", 2 * Pick(20));
    } else if (kind < 95) {
      Hex("hex(7):", 2 * Pick(40));
    } else if (kind < 98) {
      m_out += "\"" + Text(100 + Pick(1000)) + "\"\r\n";
    } else {
      Hex("hex:", 100 + Pick(400));
    }
  }

  void Key(const std::string& name, int depth) {
    if (m_out.size() >= m_budget) return;
    m_out += "\r\n[" + name + "]\r\n";
    const int values = static_cast<int>(Pick(13));
    for (int i = 0; i < values; ++i) Value(i);
    if (values > 2 && Pick(10) == 0) m_out += "\"v0\"=-\r\n";
    if (depth >= 7) return;
    const std::uint32_t children = depth < 3 ? 5 + Pick(36) : Pick(depth < 5 ? 8 : 3);
    for (std::uint32_t i = 0; i < children; ++i) {
      Key(name + "\\" + (Pick(5) == 0 ? "Long key name number " : "K") + std::to_string(i), depth + 1);
    }
    if (children > 3 && Pick(20) == 0) m_out += "\r\n[-" + name + "\\K0]\r\n";
  }

  std::size_t m_target;
  std::size_t m_budget = 0;
  std::mt19937 m_random{20261217};
  std::string m_out;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::size_t megabytes = 26;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("import_benchmark." + std::to_string(getpid()))
                                    : fs::path(keep);
  fs::create_directories(dir);
  const fs::path file = dir / "bench.reg";
  // Made in a child process: a child started later inherits the peak memory
  // of the process it was started from, and this one stays small.
  if (const pid_t maker = fork(); maker == 0) {
    const std::string text = FileMaker(megabytes * 1000 * 1000).Make();
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    _exit(0);
  } else {
    int status = 0;
    waitpid(maker, &status, 0);
  }
  const fs::path machine = dir / "machine.hive", user = dir / "user.hive";
  setenv("OLMIRA_MACHINE_HIVE", machine.c_str(), 1);
  setenv("OLMIRA_USER_HIVE", user.c_str(), 1);

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("olmira-reg import of %s (%.1f MB), %d rounds, medians\n", file.c_str(),
              static_cast<double>(fs::file_size(file)) / 1e6, rounds);
  bool dropped = true;
  std::vector<double> wall, cpu, peak, refWall, refCpu;
  for (int round = 0; round < rounds; ++round) {
    for (const fs::path& hive : {machine, user}) {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(hive.string() + suffix);
    }
    dropped = DropCaches() && dropped;
    const Run reference = Spawn({"/bin/cat", file.string()});
    dropped = DropCaches() && dropped;
    const Run import = Spawn({OLMIRA_REG_TOOL, "import", file.string()});
    if (import.status != 0 || reference.status != 0) {
      std::fprintf(stderr, "a command failed (import %d, cat %d)\n", import.status, reference.status);
      return 1;
    }
    std::printf("  round %d: import wall %.0f ms, cpu %.0f ms, peak %.1f MB; cat wall %.0f ms\n", round + 1,
                import.wallMs, import.cpuMs, import.peakMb, reference.wallMs);
    wall.push_back(import.wallMs);
    cpu.push_back(import.cpuMs);
    peak.push_back(import.peakMb);
    refWall.push_back(reference.wallMs);
    refCpu.push_back(reference.cpuMs);
  }
  if (!dropped) std::printf("(the page cache could not be dropped: runs after the first read a warm cache)\n");
  std::printf("  import      wall %8.0f ms   cpu %8.0f ms   peak RSS %6.1f MB   (goal: under 5000 ms and 64 MB)\n",
              Median(wall), Median(cpu), Median(peak));
  std::printf("  cat (reference) wall %4.0f ms   cpu %8.0f ms\n", Median(refWall), Median(refCpu));
  std::printf("  hives: machine %.1f MB, user %.1f MB\n", static_cast<double>(fs::file_size(machine)) / 1e6,
              static_cast<double>(fs::file_size(user)) / 1e6);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}

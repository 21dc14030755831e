// Reading product versions of a folder of programs and libraries: prints, per
// 1,000 warm files,
//   (a) LibFileVersion (GetProductVersion(4) of every file),
//   (b) the peers exiftool and Python's pefile over the same folder,
//   (c) a lower bound that only reads each file's headers and resource section,
// and checks that LibFileVersion gives the same product versions as both
// peers, printing the differences.
//
//   version_benchmark [files] [rounds]     (default 1000 files, 5 rounds)
//
// The folder is generated in a temporary folder (see VersionCorpus.h) and
// removed at the end; set OLMIRA_KEEP_CORPUS=1 to keep it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "OlmiraLib/LibFileVersion.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "Platform/MessageBox.h"
#include "Platform/Registry.h"
#include "FreshProcess.h"
#include "ProductTree.h"
#include "VersionCorpus.h"

namespace {


using Clock = std::chrono::steady_clock;
using Versions = std::map<std::string, std::string>;  // file name -> product version

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time (user and system) of this process or of its waited-for children, in ms.
double CpuMilliseconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

// Wall-clock times of rounds (best and median) and the mean processor time
// per round, all scaled to 1,000 files. The machine may be shared: the best
// wall time and the processor time are the figures least disturbed by others.
struct Figures {
  std::vector<double> walls;
  double cpu = 0;
  double best() const { return *std::min_element(walls.begin(), walls.end()); }
  double median() const {
    std::vector<double> sorted = walls;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// One round of `run`, added to `figures`. `who` selects whose processor time counts.
template <typename Run>
void Round(Figures* figures, double perThousand, int rounds, int who, Run run) {
  const double cpuStart = CpuMilliseconds(who);
  const auto start = Clock::now();
  run();
  figures->walls.push_back(Milliseconds(Clock::now() - start) * perThousand);
  figures->cpu += (CpuMilliseconds(who) - cpuStart) * perThousand / rounds;
}

std::string CommasToPoints(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

// Runs a command and returns its standard output (empty when it failed).
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  if (::pclose(pipe) != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return out;
}

// "<name>\t<version>" lines; "-" (exiftool's mark of a missing value) is empty.
// A line "#seconds\t<s>" sets *seconds.
Versions ParseLines(const std::string& text, double* seconds) {
  Versions versions;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, tab);
    std::string value = line.substr(tab + 1);
    if (name == "#seconds") {
      if (seconds != nullptr) *seconds = std::atof(value.c_str());
      continue;
    }
    if (value == "-") value.clear();
    versions[name] = CommasToPoints(value);
  }
  return versions;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where a file's headers and resource section lie, for the lower bound.
struct Extent {
  std::uint64_t headers = 0;
  std::uint64_t resourceOffset = 0;
  std::uint64_t resourceSize = 0;
};

// Finds the extents with a minimal look at the headers (not timed).
Extent FindExtent(const std::string& path) {
  Extent extent;
  std::vector<char> head(4096);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return extent;
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  if (got < 64) return extent;
  auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, head.data() + at, 4);
    return v;
  };
  const std::size_t pe = get32(0x3C);
  const std::size_t optional = pe + 24;
  const bool plus = (get32(optional) & 0xFFFF) == 0x20B;
  extent.headers = get32(optional + 60);  // SizeOfHeaders, the same place in both forms
  const std::uint32_t resourceRva = get32(optional + (plus ? 112 : 96) + 16);
  const std::size_t sections = optional + (get32(pe + 20) & 0xFFFF);
  const std::size_t count = get32(pe + 6) & 0xFFFF;
  for (std::size_t i = 0; i < count && resourceRva != 0; ++i) {
    const std::size_t s = sections + 40 * i;
    const std::uint32_t va = get32(s + 12);
    if (resourceRva >= va && resourceRva < va + std::max(get32(s + 8), get32(s + 16))) {
      extent.resourceOffset = get32(s + 20);
      extent.resourceSize = get32(s + 16);
    }
  }
  return extent;
}

void ReadExtent(const std::string& path, const Extent& extent, std::vector<char>* buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  buffer->resize(std::max(extent.headers, extent.resourceSize));
  if (::pread(fd, buffer->data(), extent.headers, 0) < 0) std::perror("pread");
  if (extent.resourceSize != 0 &&
      ::pread(fd, buffer->data(), extent.resourceSize, static_cast<off_t>(extent.resourceOffset)) < 0) {
    std::perror("pread");
  }
  ::close(fd);
}

void Compare(const char* peer, const std::vector<versioncorpus::GeneratedFile>& files, const Versions& ours,
             const Versions& theirs) {
  // Differences grouped by (fixture, ours, theirs), with one example each.
  std::map<std::string, std::pair<int, std::string>> groups;
  int missing = 0;
  for (const auto& file : files) {
    const auto found = theirs.find(file.name);
    if (found == theirs.end()) {
      ++missing;
      continue;
    }
    const std::string& mine = ours.at(file.name);
    if (mine == found->second) continue;
    auto& group = groups[file.fixture + "|" + mine + "|" + found->second];
    if (group.first++ == 0) group.second = file.name;
  }
  int total = 0;
  for (const auto& [key, group] : groups) total += group.first;
  std::printf("  LibFileVersion vs %-8s: %zu files, %d differ, %d not listed by the peer\n", peer, files.size(), total,
              missing);
  for (const auto& [key, group] : groups) {
    const std::size_t a = key.find('|');
    const std::size_t b = key.find('|', a + 1);
    std::printf("    %4d x from %-14s e.g. %s: LibFileVersion \"%s\", %s \"%s\"\n", group.first,
                key.substr(0, a).c_str(), group.second.c_str(), key.substr(a + 1, b - a - 1).c_str(), peer,
                key.substr(b + 1).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const double perThousand = 1000.0 / static_cast<double>(count);

  std::string pattern = (std::filesystem::temp_directory_path() / "olmira-versions-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  const auto generateStart = Clock::now();
  const auto files = versioncorpus::Generate(OLMIRA_VERSION_FIXTURES, folder, count, 1);
  std::uintmax_t bytes = 0;
  std::uintmax_t largest = 0;
  for (const auto& file : files) {
    bytes += file.size;
    largest = std::max(largest, file.size);
  }
  std::printf("Folder %s: %zu files, %.1f MB (largest %.1f MB), made in %.0f ms\n", folder.c_str(), files.size(),
              static_cast<double>(bytes) / 1e6, static_cast<double>(largest) / 1e6,
              Milliseconds(Clock::now() - generateStart));

  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back((folder / file.name).string());

  // Warm the page cache: every file read whole once.
  {
    std::vector<char> buffer(1 << 20);
    for (const auto& path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      if (fd >= 0) ::close(fd);
    }
  }

  // (a) LibFileVersion and (c) the lower bound, in alternate rounds so that
  // both meet the same load.
  Versions ours;
  for (const auto& file : files) ours[file.name] = LibFileVersion((folder / file.name).c_str()).GetProductVersion(4);
  std::vector<Extent> extents;
  for (const auto& path : paths) extents.push_back(FindExtent(path));
  std::vector<char> buffer;
  std::size_t sink = 0;
  Figures library;
  Figures lower;
  for (int round = 0; round < rounds; ++round) {
    Round(&library, perThousand, rounds, RUSAGE_SELF, [&] {
      for (const auto& path : paths) sink += LibFileVersion(path.c_str()).GetProductVersion(4).size();
    });
    Round(&lower, perThousand, rounds, RUSAGE_SELF, [&] {
      for (std::size_t i = 0; i < paths.size(); ++i) ReadExtent(paths[i], extents[i], &buffer);
    });
  }

  // (d) The report's listing of the same folder: "exe" with versions, "dll"
  // without, through the settings registry of a private installation.
  const std::filesystem::path hives = folder.string() + "-hives";
  std::filesystem::create_directories(hives);
  ::setenv("OLMIRA_MACHINE_HIVE", (hives / "machine.hive").c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", (hives / "user.hive").c_str(), 1);
  platform::RegCloseHives();
  benchtree::SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", "PathApplications", folder.string());
  benchtree::SetText(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath",
          hives.string() + "/");
  platform::SetMessageBoxHandler([](const char*, const char*, unsigned) { return platform::IDOK; });
  const std::unique_ptr<LibRegistry> registry(new LibRegistry("OLMIRA"));
  const OlmiraPackage package;
  Figures listExe;
  Figures listDll;
  std::size_t listedLines = 0;
  for (int round = 0; round < rounds; ++round) {
    Round(&listExe, perThousand, rounds, RUSAGE_SELF, [&] {
      const std::string listing = package.ListInstalledFiles("exe", 1);
      listedLines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
    });
    Round(&listDll, perThousand, rounds, RUSAGE_SELF,
          [&] { sink += package.ListInstalledFiles("dll", 0).size(); });
  }

  // (e) The whole report over the same folder, as a user runs it: a fresh
  // olmira-package-check process (files warm, as for (c)), in rounds
  // alternating with the lower bound.
  platform::RegCloseHives();
  Figures report;
  Figures lowerBeside;
  bool reportFailed = false;
  for (int round = 0; round < rounds; ++round) {
    const benchproc::Run run = benchproc::RunProgram({OLMIRA_TOOL, "--report"});
    reportFailed = reportFailed || run.status != 0;
    report.walls.push_back(run.wallMs * perThousand);
    report.cpu += run.cpuMs * perThousand / rounds;
    Round(&lowerBeside, perThousand, rounds, RUSAGE_SELF, [&] {
      for (std::size_t i = 0; i < paths.size(); ++i) ReadExtent(paths[i], extents[i], &buffer);
    });
  }

  // (b) The peers, as whole programs (start-up included).
  const int peerRounds = std::max(1, std::min(rounds, 3));
  Versions exiftool;
  Figures exif;
  Versions pefile;
  Figures pe;
  std::vector<double> pefileLoops;
  for (int round = 0; round < peerRounds; ++round) {
    Round(&exif, perThousand, peerRounds, RUSAGE_CHILDREN, [&] {
      exiftool = ParseLines(Capture("exiftool -T -FileName -ProductVersion " + Quote(folder.string())), nullptr);
    });
    double seconds = 0;
    Round(&pe, perThousand, peerRounds, RUSAGE_CHILDREN, [&] {
      pefile = ParseLines(Capture("/usr/bin/python3 " + Quote(OLMIRA_PEFILE_SCRIPT) + " " + Quote(folder.string())),
                          &seconds);
    });
    pefileLoops.push_back(seconds * 1000.0 * perThousand);
  }

  std::printf("Per 1,000 warm files: wall best / median of %d rounds (peers %d), processor time per round\n", rounds,
              peerRounds);
  auto row = [](const char* what, const Figures& f) {
    std::printf("  %-44s %9.2f / %9.2f ms   cpu %9.2f ms\n", what, f.best(), f.median(), f.cpu);
  };
  row("(a) LibFileVersion GetProductVersion(4)", library);
  row("(b) exiftool -T -FileName -ProductVersion", exif);
  row("    pefile (fast_load, resources only)", pe);
  std::printf("      pefile's reading loop alone (no start-up): best %.2f ms\n",
              *std::min_element(pefileLoops.begin(), pefileLoops.end()));
  row("(c) lower bound: pread headers + resources", lower);
  row("(d) ListInstalledFiles(\"exe\", versions)", listExe);
  row("    ListInstalledFiles(\"dll\", no versions)", listDll);
  std::printf("      (the \"exe\" listing has %zu lines, the folder line included)\n", listedLines);
  std::printf("  (a) / (c): wall best %.2f, wall median %.2f, cpu %.2f (target at most 1.5)\n",
              library.best() / lower.best(), library.median() / lower.median(), library.cpu / lower.cpu);

  row("(e) olmira-package-check --report, whole", report);
  row("    (c) again, in the same rounds", lowerBeside);
  std::printf("  (e) / (c): wall median %.2f, cpu %.2f (target at most 2)%s\n",
              report.median() / lowerBeside.median(), report.cpu / lowerBeside.cpu,
              reportFailed ? "  (a report FAILED)" : "");

  int wrong = 0;
  for (const auto& file : files) wrong += ours[file.name] != file.productVersion ? 1 : 0;
  std::printf("Checks:\n  LibFileVersion vs generator: %d of %zu differ\n", wrong, files.size());
  Compare("exiftool", files, ours, exiftool);
  Compare("pefile", files, ours, pefile);

  const char* keep = std::getenv("OLMIRA_KEEP_CORPUS");
  if (keep == nullptr || std::strcmp(keep, "1") != 0) {
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(hives);
  }
  return sink == 0 ? 1 : 0;
}

// The package report as a user runs it: `olmira-package-check --report` in a
// fresh process, the page cache dropped before each run, beside the sqlite3
// command-line program scanning the same hive with one join (interleaved,
// medians of the rounds, processor time beside wall time, peak memory of
// each process), on product trees of about 10,000, 50,000 and 100,000 keys
// with five values each. Then the start-up on a small installation beside
// `sqlite3 HIVE 'select 1'`, and the base INI section at 2,000, 20,000 and
// 200,000 keys.
//
//   report_benchmark [folder-for-the-hives] [rounds]   (default: a temporary folder, 5 rounds)
//
// The hives are kept in the folder and reused by later runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/ReportSink.h"
#include "Platform/Registry.h"
#include "ProductTree.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kJoinScan =
    "SELECT k.id, k.name, k.last_write, v.name, v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id";

double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


// A private installation in `folder`: the hives (the machine tree of the
// given shape unless the hive exists), an application folder with one empty
// program and library, a data folder; the user tree marked as copied so that
// the runs measure the report, not a first start.
struct Installation {
  std::string machineHive;
  std::string userHive;
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
};

Installation Prepare(const fs::path& folder, const benchtree::TreeShape* shape, bool userTreeToo = false) {
  fs::create_directories(folder / "apps");
  fs::create_directories(folder / "Records");
  for (const char* name : {"apps/Tool.exe", "apps/Core.dll"}) std::ofstream(folder / name).put('\0');
  Installation installation;
  installation.machineHive = (folder / "machine.hive").string();
  installation.userHive = (folder / "user.hive").string();
  ::setenv("OLMIRA_MACHINE_HIVE", installation.machineHive.c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", installation.userHive.c_str(), 1);
  platform::RegCloseHives();
  if (!fs::exists(installation.machineHive)) {
    const auto start = Clock::now();
    benchtree::TreeCounts counts;
    if (shape != nullptr && benchtree::BuildProductTree(platform::HKEY_LOCAL_MACHINE, *shape, &counts) != 0) {
      std::fprintf(stderr, "cannot build the tree in %s\n", installation.machineHive.c_str());
      std::exit(1);
    }
    std::printf("  (built %s: %llu keys in %.1f s)\n", installation.machineHive.c_str(),
                static_cast<unsigned long long>(counts.keys), Milliseconds(start) / 1000);
  }
  if (userTreeToo && shape != nullptr && !fs::exists(installation.userHive)) {
    // As after a user's first start: the user tree a copy of the machine tree.
    benchtree::TreeCounts counts;
    benchtree::BuildProductTree(platform::HKEY_CURRENT_USER, *shape, &counts);
  }
  benchtree::SetText(platform::HKEY_LOCAL_MACHINE, benchtree::kProductKey, "PathApplications", (folder / "apps").string());
  benchtree::SetText(platform::HKEY_CURRENT_USER, benchtree::kProductKey, "XP-2000", "");
  benchtree::SetText(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath",
          (folder / "Records").string() + "/");
  const benchtree::ScanTotals totals = benchtree::ScanHive(installation.machineHive);
  installation.keys = totals.keys;
  installation.values = totals.values;
  platform::RegCloseHives();  // the last connection checkpoints the journal into the hive
  return installation;
}

std::vector<std::string> HiveFiles(const Installation& installation) {
  std::vector<std::string> files;
  for (const std::string& hive : {installation.machineHive, installation.userHive}) {
    for (const char* suffix : {"", "-wal", "-shm"}) files.push_back(hive + suffix);
  }
  files.push_back(OLMIRA_TOOL);
  return files;
}

void ReportOnTrees(const fs::path& root, int rounds) {
  std::printf("Whole-process --report beside one sqlite3 join scan of the machine hive (medians of %d rounds,\n"
              "page cache dropped before every run; targets: at most 1.2 x the scan, peak below 16 MB and flat)\n",
              rounds);
  bool wholeCache = true;
  for (const std::uint32_t items : {9u, 49u, 99u}) {
    benchtree::TreeShape shape;
    shape.fanOut[3] = items;
    const Installation installation = Prepare(root / ("tree-" + std::to_string(items)), &shape);
    std::printf("  %llu keys, %llu values:\n", static_cast<unsigned long long>(installation.keys),
                static_cast<unsigned long long>(installation.values));
    std::vector<benchproc::Contender> contenders = {
        {"sqlite3 join scan", {"/usr/bin/sqlite3", installation.machineHive, kJoinScan}, {}},
        {"olmira-package-check --report", {OLMIRA_TOOL, "--report"}, {}},
    };
    benchproc::RunProgram({OLMIRA_TOOL, "--report"});  // settles what a first run of a user writes
    wholeCache = benchproc::Interleave(&contenders, rounds, HiveFiles(installation)) && wholeCache;
    benchproc::PrintTable(contenders);
  }
  {
    // The user tree as large as the machine tree: the report holds both.
    benchtree::TreeShape shape;
    const Installation installation = Prepare(root / "tree-99-user-copy", &shape, true);
    std::printf("  %llu keys, %llu values in each of the two trees (the user's a first-start copy):\n",
                static_cast<unsigned long long>(installation.keys),
                static_cast<unsigned long long>(installation.values));
    std::vector<benchproc::Contender> contenders = {
        {"sqlite3 join scan of the machine hive", {"/usr/bin/sqlite3", installation.machineHive, kJoinScan}, {}},
        {"sqlite3 join scan of the user hive", {"/usr/bin/sqlite3", installation.userHive, kJoinScan}, {}},
        {"olmira-package-check --report", {OLMIRA_TOOL, "--report"}, {}},
    };
    benchproc::RunProgram({OLMIRA_TOOL, "--report"});
    wholeCache = benchproc::Interleave(&contenders, rounds, HiveFiles(installation)) && wholeCache;
    benchproc::PrintTable(contenders);
  }
  std::printf("  page cache: %s\n", wholeCache ? "the whole system's dropped before each run"
                                               : "only the hives' and the program's pages dropped (no right to "
                                                 "drop the system's)");
}

void StartUp(const fs::path& root, int rounds) {
  const Installation installation = Prepare(root / "small", nullptr);
  benchtree::SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA\\Acquisition", "Device", "USB amplifier");
  platform::RegCloseHives();
  std::vector<benchproc::Contender> contenders = {
      {"sqlite3 HIVE 'select 1'", {"/usr/bin/sqlite3", installation.machineHive, "select 1"}, {}},
      {"olmira-package-check --report", {OLMIRA_TOOL, "--report"}, {}},
      {"olmira-package-check --version", {OLMIRA_TOOL, "--version"}, {}},
  };
  benchproc::RunProgram({OLMIRA_TOOL, "--report"});
  std::printf("Start-up on a small installation (medians of %d rounds, page cache dropped; target: --report at "
              "most 1.5 x)\n",
              rounds);
  benchproc::Interleave(&contenders, rounds, HiveFiles(installation));
  benchproc::PrintTable(contenders);
}

// Discards the text; the section is measured, not a copy of it.
class CountingSink final : public ReportSink {
 public:
  void Write(std::string_view text) override { bytes += text.size(); }
  std::size_t bytes = 0;
};

void BaseIni(const fs::path& root) {
  std::printf("Base INI \"Patients\" section (in process, best of 3; target: linear, under 1 s at 200,000 keys)\n");
  const OlmiraPackage package;
  double first = 0;
  for (const int keys : {2000, 20000, 200000}) {
    const std::string iniPath = (root / ("OlmiraBase-" + std::to_string(keys) + ".ini")).string();
    {
      std::ofstream ini(iniPath, std::ios::binary);
      ini << "[General]\r\nSite=Benchmark\r\n[Patients]\r\n";
      for (int i = 0; i < keys; ++i) ini << "P" << 1000000 + i << "=" << i << "\r\n";
    }
    double best = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
      CountingSink sink;
      const auto start = Clock::now();
      package.WritePatientsSection(iniPath.c_str(), sink);
      best = std::min(best, Milliseconds(start));
      bytes = sink.bytes;
    }
    if (first == 0) first = best / keys;
    std::printf("  %7d keys: %9.1f ms  (%.2f us a key, %.2f x the 2,000-key rate; %zu bytes)\n", keys, best,
                best * 1000 / keys, best / keys / first, bytes);
    fs::remove(iniPath);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olmira-report-bench";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::create_directories(root);
  ReportOnTrees(root, rounds);
  StartUp(root, rounds);
  BaseIni(root);
  return 0;
}

// The JSON package report against the text report on a product tree of
// 100,000 keys and 500,000 values, and the comparison of two JSON reports of
// that tree: each run of olmira-package-check a fresh process, with the page
// cache dropped before it where the system allows it, text and JSON
// interleaved, the median of several rounds with processor time and peak
// memory beside wall time.
// Usage: report_json_benchmark [rounds] [folder-for-the-hives]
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

#include "Platform/Registry.h"
#include "ProductTree.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kChangedKey = "Software\\Trabeq\\OLMIRA\\Product00";

struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  double peakMb = 0;
  int status = -1;
};

bool DropPageCache() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (!drop) return false;
  drop << "3\n";
  return static_cast<bool>(drop.flush());
}

// Runs the tool with `arguments`, standard output to `outputPath`.
Run RunTool(const std::vector<std::string>& arguments, const std::string& outputPath) {
  std::vector<char*> argv;
  std::string program = OLMIRA_TOOL;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Run run;
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    // The bench folder has no programs: the "Cannot find files" lines go to a file.
    const std::string errorPath = outputPath + ".stderr";
    if (std::freopen(outputPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(errorPath.c_str(), "w", stderr) == nullptr) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run Median(std::vector<Run> runs) {
  Run median;
  const auto pick = [&](auto member) {
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return a.*member < b.*member; });
    return runs[runs.size() / 2].*member;
  };
  median.wallMs = pick(&Run::wallMs);
  median.cpuMs = pick(&Run::cpuMs);
  median.peakMb = pick(&Run::peakMb);
  median.status = runs.front().status;
  return median;
}

void SetText(platform::HKEY root, const char* path, const char* name, const std::string& text) {
  platform::HKEY key = nullptr;
  platform::RegCreateKeyEx(root, path, "", platform::KEY_ALL_ACCESS, &key);
  platform::RegSetValueEx(key, name, platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                          static_cast<std::uint32_t>(text.size() + 1));
  platform::RegCloseKey(key);
}

void Print(const char* what, const Run& run) {
  std::printf("  %-34s %8.0f ms wall %8.0f ms processor %7.1f MB peak (exit %d)\n", what, run.wallMs, run.cpuMs,
              run.peakMb, run.status);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "olmira-report-json-bench";
  std::filesystem::create_directories(folder / "apps");
  const std::string machineHive = (folder / "machine.hive").string();
  ::setenv("OLMIRA_MACHINE_HIVE", machineHive.c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", (folder / "user.hive").c_str(), 1);
  ::setenv("OLMIRA_SYSTEM_DIR", folder.c_str(), 1);
  ::setenv("OLMIRA_TRACE", "0", 1);
  platform::RegCloseHives();
  if (!std::filesystem::exists(machineHive)) {
    std::printf("Building the product tree in %s ...\n", machineHive.c_str());
    benchtree::TreeCounts counts;
    if (benchtree::BuildProductTree(platform::HKEY_LOCAL_MACHINE, benchtree::TreeShape{}, &counts) != 0) {
      std::fprintf(stderr, "cannot build the tree\n");
      return 1;
    }
  }
  // The user tree is marked as copied (the first start's copy of 100,000
  // keys is the tree-copy benchmark's job); the folders lie in the bench folder.
  SetText(platform::HKEY_CURRENT_USER, benchtree::kProductKey, "XP-2000", "");
  SetText(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath",
          (folder / "").string());
  SetText(platform::HKEY_LOCAL_MACHINE, benchtree::kProductKey, "PathApplications", (folder / "apps").string());
  // The value the comparison finds added; gone from the tree the reports start from.
  platform::HKEY changed = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kChangedKey, platform::KEY_ALL_ACCESS, &changed) ==
      platform::ERROR_SUCCESS) {
    platform::RegDeleteValue(changed, "Changed");
    platform::RegCloseKey(changed);
  }
  platform::RegCloseHives();

  const std::string textPath = (folder / "report.txt").string();
  const std::string jsonPath = (folder / "report.json").string();
  const bool dropped = DropPageCache();
  std::vector<Run> text, json;
  for (int round = 0; round < rounds; ++round) {
    DropPageCache();
    text.push_back(RunTool({"--report"}, textPath));
    DropPageCache();
    json.push_back(RunTool({"--report", "--format", "json"}, jsonPath));
  }
  const Run textMedian = Median(text);
  const Run jsonMedian = Median(json);

  // A second report of the same tree with one value changed, then the comparison.
  const std::string otherPath = (folder / "other.json").string();
  SetText(platform::HKEY_LOCAL_MACHINE, kChangedKey, "Changed", "for the comparison");
  platform::RegCloseHives();
  RunTool({"--report", "--format", "json"}, otherPath);
  std::vector<Run> compare;
  for (int round = 0; round < rounds; ++round) {
    DropPageCache();
    compare.push_back(RunTool({"--compare", jsonPath, otherPath}, (folder / "differences.txt").string()));
  }
  const Run compareMedian = Median(compare);

  std::printf("Package report of %s, median of %d rounds, each a fresh process%s\n", machineHive.c_str(), rounds,
              dropped ? ", page cache dropped before each" : " (the page cache could not be dropped: warm cache)");
  Print("text report (--report)", textMedian);
  Print("JSON report (--format json)", jsonMedian);
  std::printf("  JSON / text: %.2f x wall, %.2f x processor (target: at most 1.5 x); sizes %.1f MB and %.1f MB\n",
              jsonMedian.wallMs / textMedian.wallMs, jsonMedian.cpuMs / textMedian.cpuMs,
              static_cast<double>(std::filesystem::file_size(textPath)) / 1e6,
              static_cast<double>(std::filesystem::file_size(jsonPath)) / 1e6);
  Print("compare two JSON reports", compareMedian);
  std::printf("  target: under 2,000 ms and 200 MB; exit 1 expected (one value added)\n");
  return 0;
}

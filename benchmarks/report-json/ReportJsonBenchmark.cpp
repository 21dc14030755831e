// The JSON package report against the text report on a product tree of
// 100,000 keys and 500,000 values (and the user tree empty), and the
// comparison of two JSON reports of that tree: each a fresh process of
// olmira-package-check with the page cache dropped before it, text and JSON
// interleaved, medians of the rounds with processor time and peak memory
// beside wall time (FreshProcess.h).
//
//   report_json_benchmark [folder-for-the-hives] [rounds]   (default: a temporary folder, 5 rounds)
//
// The hive is kept in the folder and reused by later runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "Platform/Registry.h"
#include "ProductTree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChangedKey = "Software\\Trabeq\\OLMIRA\\Product00";

void DeleteValue(const char* path, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, path, platform::KEY_ALL_ACCESS, &key) !=
      platform::ERROR_SUCCESS) {
    return;
  }
  platform::RegDeleteValue(key, name);
  platform::RegCloseKey(key);
}

std::vector<std::string> Files(const std::vector<std::string>& paths) {
  std::vector<std::string> files = paths;
  for (const std::string& path : paths) {
    files.push_back(path + "-wal");
    files.push_back(path + "-shm");
  }
  files.push_back(OLMIRA_TOOL);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olmira-report-json-bench";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::create_directories(folder / "apps");
  fs::create_directories(folder / "Records");
  const std::string machineHive = (folder / "machine.hive").string();
  const std::string userHive = (folder / "user.hive").string();
  ::setenv("OLMIRA_MACHINE_HIVE", machineHive.c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", userHive.c_str(), 1);
  ::setenv("OLMIRA_SYSTEM_DIR", folder.c_str(), 1);
  platform::RegCloseHives();
  if (!fs::exists(machineHive)) {
    std::printf("Building the product tree in %s ...\n", machineHive.c_str());
    std::fflush(stdout);
    benchtree::TreeCounts counts;
    if (benchtree::BuildProductTree(platform::HKEY_LOCAL_MACHINE, benchtree::TreeShape{}, &counts) != 0) {
      std::fprintf(stderr, "cannot build the tree\n");
      return 1;
    }
  }
  // Folders inside the bench folder; the user tree marked as copied (the
  // first start's copy is the tree-copy benchmark's job); the value the
  // comparison will find added is not there yet.
  benchtree::SetText(platform::HKEY_LOCAL_MACHINE, benchtree::kProductKey, "PathApplications",
                     (folder / "apps").string());
  benchtree::SetText(platform::HKEY_CURRENT_USER, benchtree::kProductKey, "XP-2000", "");
  benchtree::SetText(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath",
                     (folder / "Records").string() + "/");
  DeleteValue(kChangedKey, "Changed");
  platform::RegCloseHives();

  // The report's own output goes to /dev/null; the bench folder has no
  // programs, so each run says "Cannot find files" on standard error.
  std::printf("Package report of %s (the application folder empty), medians of %d rounds:\n", machineHive.c_str(),
              rounds);
  std::vector<benchproc::Contender> reports = {
      {"olmira-package-check --report", {OLMIRA_TOOL, "--report"}, {}},
      {"olmira-package-check --report --format json", {OLMIRA_TOOL, "--report", "--format", "json"}, {}},
  };
  benchproc::RunProgram({OLMIRA_TOOL, "--report"});  // settles what a first run of a user writes
  const bool wholeCache = benchproc::Interleave(&reports, rounds, Files({machineHive, userHive}));
  benchproc::PrintTable(reports);
  std::printf("  target: JSON within 1.5 x the text report's time, under the same memory bound\n");

  // Two reports of the tree, one value apart.
  const std::string reference = (folder / "reference.json").string();
  const std::string current = (folder / "current.json").string();
  benchproc::RunProgram({OLMIRA_TOOL, "--report", "--format", "json", "--output", reference});
  benchtree::SetText(platform::HKEY_LOCAL_MACHINE, kChangedKey, "Changed", "for the comparison");
  platform::RegCloseHives();
  benchproc::RunProgram({OLMIRA_TOOL, "--report", "--format", "json", "--output", current});
  std::printf("Comparison of two JSON reports of that tree (%.1f MB each, one value added), medians of %d rounds:\n",
              static_cast<double>(fs::file_size(reference)) / 1e6, rounds);
  std::vector<benchproc::Contender> comparisons = {
      {"olmira-package-check --compare REF CUR", {OLMIRA_TOOL, "--compare", reference, current}, {}},
  };
  benchproc::Interleave(&comparisons, rounds, Files({reference, current}));
  benchproc::PrintTable(comparisons);
  std::printf("  exit status %d (1: different, as expected); target: under 2,000 ms and 200 MB\n",
              comparisons[0].series.runs.empty() ? -1 : comparisons[0].series.runs[0].status);
  std::printf("  page cache: %s\n", wholeCache ? "the whole system's dropped before each run"
                                               : "only the hives', the reports' and the program's pages dropped "
                                                 "(no right to drop the system's)");
  return 0;
}

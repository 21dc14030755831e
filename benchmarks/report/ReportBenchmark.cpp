// Times the package report on a product tree of 100,000 keys and 500,000
// values, beside one SQL scan of the same hive, and shows the report's peak
// memory. Usage: report_benchmark [folder-for-the-hives]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/PackageReport.h"
#include "Platform/MessageBox.h"
#include "Platform/Registry.h"
#include "ProductTree.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident set high-water mark, reset before each measured run.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A "Vm...:" figure of /proc/self/status, in kB.
long MemoryKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

template <typename Work>
double Best(int rounds, Work work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, Milliseconds(start));
  }
  return best;
}

// Marks the user tree as copied, so the settings object's first start does
// not copy the large machine tree (that is the tree-copy benchmark's job).
void MarkUserTreeCopied() {
  platform::HKEY key = nullptr;
  platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, benchtree::kProductKey, "", platform::KEY_ALL_ACCESS, &key);
  const std::uint8_t empty = 0;
  platform::RegSetValueEx(key, "XP-2000", platform::REG_SZ, &empty, 1);
  platform::RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "olmira-report-bench";
  std::filesystem::create_directories(folder);
  const std::string machineHive = (folder / "machine.hive").string();
  const std::string userHive = (folder / "user.hive").string();
  ::setenv("OLMIRA_MACHINE_HIVE", machineHive.c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", userHive.c_str(), 1);
  platform::RegCloseHives();

  if (!std::filesystem::exists(machineHive)) {
    std::printf("Building the product tree in %s ...\n", machineHive.c_str());
    benchtree::TreeCounts counts;
    const auto start = Clock::now();
    if (benchtree::BuildProductTree(platform::HKEY_LOCAL_MACHINE, benchtree::TreeShape{}, &counts) != 0) {
      std::fprintf(stderr, "cannot build the tree\n");
      return 1;
    }
    std::printf("  %llu keys, %llu values in %.1f s\n", static_cast<unsigned long long>(counts.keys),
                static_cast<unsigned long long>(counts.values), Milliseconds(start) / 1000);
  }
  MarkUserTreeCopied();
  platform::HKEY apps = nullptr;
  platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, benchtree::kProductKey, "", platform::KEY_ALL_ACCESS, &apps);
  const std::string appFolder = folder.string();
  platform::RegSetValueEx(apps, "PathApplications", platform::REG_SZ,
                          reinterpret_cast<const std::uint8_t*>(appFolder.c_str()),
                          static_cast<std::uint32_t>(appFolder.size() + 1));
  platform::RegCloseKey(apps);

  // The benchmark's application folder holds no programs: no boxes on the terminal.
  platform::SetMessageBoxHandler([](const char*, const char*, unsigned) { return platform::IDOK; });
  const std::unique_ptr<LibRegistry> registry(new LibRegistry("OLMIRA"));
  const OlmiraPackage package;

  benchtree::ScanTotals scan;
  const double scanMs = Best(3, [&] { scan = benchtree::ScanHive(machineHive); });

  std::size_t registryBytes = 0;
  const long baselineKb = MemoryKb("VmRSS");
  ResetPeakMemory();
  const double dumpMs = Best(3, [&] { registryBytes = package.DumpRegistry(platform::HKEY_LOCAL_MACHINE).size(); });
  const long dumpPeakKb = MemoryKb("VmHWM");

  std::size_t reportBytes = 0;
  ResetPeakMemory();
  const double reportMs = Best(3, [&] { reportBytes = BuildPackageReport(package).size(); });
  const long reportPeakKb = MemoryKb("VmHWM");

  std::printf("Package report on %llu keys and %llu values\n", static_cast<unsigned long long>(scan.keys),
              static_cast<unsigned long long>(scan.values));
  std::printf("  one SQL scan of the hive:          %8.1f ms\n", scanMs);
  std::printf("  registry section (HKLM dump):      %8.1f ms  (%.2f x the scan; %.1f MB of text)\n", dumpMs,
              dumpMs / scanMs, static_cast<double>(registryBytes) / 1e6);
  std::printf("  whole report (all four sections):  %8.1f ms  (%.2f x the scan; %.1f MB of text)\n", reportMs,
              reportMs / scanMs, static_cast<double>(reportBytes) / 1e6);
  std::printf("  target: within 1.5 x the scan, never above 3 x\n");
  std::printf("  memory before the report: %.1f MB resident\n", static_cast<double>(baselineKb) / 1024);
  std::printf("  peak during the registry section: %.1f MB; during the whole report: %.1f MB\n",
              static_cast<double>(dumpPeakKb) / 1024, static_cast<double>(reportPeakKb) / 1024);

  // The base INI section of a file with 2,000 patient counters: the key list
  // once, then every key; the file must not be parsed once per key.
  const std::string iniPath = (folder / "OlmiraBase.ini").string();
  {
    std::ofstream ini(iniPath, std::ios::binary);
    ini << "[General]\r\nSite=Benchmark\r\n[Patients]\r\n";
    for (int i = 0; i < 2000; ++i) ini << "P" << 100000 + i << "=" << i << "\r\n";
  }
  std::size_t iniLines = 0;
  const double iniMs = Best(5, [&] {
    const std::string lines = package.DumpPatientsSection(iniPath.c_str());
    iniLines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  });
  std::printf("Patients section of a base INI with 2,000 keys: %zu lines in %.2f ms\n", iniLines, iniMs);
  return 0;
}

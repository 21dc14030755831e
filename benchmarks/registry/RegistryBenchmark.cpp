// Figures of the registry store: building a large product tree, enumerating
// keys with many subkeys or values, and a depth-first walk that opens every
// key by its full path and reads all its values, beside one SQL scan of the
// same data straight through SQLite.
//
//   registry_benchmark [--dir FOLDER] [--keep] [--walk-only]
// The hives go to FOLDER (default: a new temporary folder, removed at the end
// unless --keep is given).
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Registry.h"
#include "ProductTree.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process so far: 2 s and 500,000,000 ns give 2,500 ms.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
  // Both start at 1e300, so std::min always replaces them with the first run's figures.
  double wall = 1e300;  // milliseconds
  double cpu = 1e300;
};

// Makes the store forget what it has read of `root`'s hive (any write does),
// so that every timed run reads the hive again.
void Forget(HKEY root) {
  // The counter grows on every call, so each call writes a value different from the previous one;
  // it is written from the counter's bytes as they lie in memory.
  static std::uint32_t run = 0;
  ++run;
  RegSetValueEx(root, "BenchmarkRun", REG_DWORD, reinterpret_cast<const std::uint8_t*>(&run), 4);
}

// Best of `runs` timings of `work` (wall clock and processor time, each the
// best), each run after `before` (not timed).
Timing Best(int runs, const std::function<void()>& before, const std::function<void()>& work) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    before();
    // before() runs ahead of both clock reads, so its cost stays out of both figures.
    const double cpuStart = CpuMilliseconds();
    const auto start = Clock::now();
    work();
    // Wall and processor minima are kept separately and may come from different runs; with runs of
    // 0 or less both stay 1e300.
    best.wall = std::min(best.wall, Milliseconds(start));
    best.cpu = std::min(best.cpu, CpuMilliseconds() - cpuStart);
  }
  return best;
}

using WalkTotals = benchtree::ScanTotals;

// Opens `path` below the root, reads its last-write time and every value with
// the buffers the package report uses, then walks each subkey by its full path.
void Walk(HKEY root, const std::string& path, WalkTotals* totals) {
  HKEY key = nullptr;
  // A key that fails to open is reported and its whole subtree skipped, uncounted.
  if (RegOpenKeyEx(root, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return;
  }
  ++totals->keys;
  std::uint32_t valueCount = 0;
  FileTime lastWrite;
  RegQueryInfoKey(key, nullptr, &valueCount, &lastWrite);
  for (std::uint32_t i = 0; i < valueCount; ++i) {
    char name[256];
    std::uint8_t data[256];
    // Sizes are reset for each value because they go in as buffer capacities and come back as the
    // lengths added to totals->bytes; a value whose call fails is not counted.
    std::uint32_t nameLength = sizeof name;
    std::uint32_t dataSize = sizeof data;
    std::uint32_t type = 0;
    if (RegEnumValue(key, i, name, &nameLength, &type, data, &dataSize) == ERROR_SUCCESS) {
      ++totals->values;
      totals->bytes += nameLength + dataSize;
    }
  }
  char child[260];
  // Enumeration stops at the first failing index; the child name is copied into the new path
  // before recursing, so the next index may overwrite the buffer.
  for (std::uint32_t i = 0; RegEnumKey(key, i, child, sizeof child) == ERROR_SUCCESS; ++i) {
    // Each descent reopens from the root by full path, e.g. ...\Product00\Module03, which is what
    // the walk measures.
    Walk(root, path + "\\" + child, totals);
  }
  RegCloseKey(key);
}

bool MakeWideKey(const std::string& path, std::uint32_t subkeys, bool values) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), nullptr, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return false;
  }
  // All subkeys or values of the key are written in one transaction on the user root.
  const LSTATUS status = RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
    char name[32];
    for (std::uint32_t i = 0; i < subkeys; ++i) {
      // 7919 shares no factor with 10,000, 50,000 or 100,000, so every index appears once: for n =
      // 10,000, i = 1 gives Entry007919 and i = 2 gives Entry005838.
      std::snprintf(name, sizeof name, "Entry%06u", (i * 7919u) % subkeys);  // not in name order
      if (values) {
        if (LSTATUS s = benchtree::WriteKeyValues(key, i, 0)) return s;
        const std::uint32_t number = i;
        // In value mode the permuted name holds the DWORD i, so all n values end up in the one
        // key.
        if (LSTATUS s = RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const std::uint8_t*>(&number), 4)) {
          return s;
        }
      } else {
        HKEY child = nullptr;
        if (LSTATUS s = RegCreateKeyEx(key, name, nullptr, KEY_ALL_ACCESS, &child)) return s;
        RegCloseKey(child);
      }
    }
    return ERROR_SUCCESS;
  });
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) std::fprintf(stderr, "error %ld\n", status);
  return status == ERROR_SUCCESS;
}

std::uint32_t EnumerateSubkeys(const std::string& path) {
  HKEY key = nullptr;
  RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ, &key);
  char name[260];
  std::uint32_t i = 0;
  while (RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS) ++i;
  RegCloseKey(key);
  return i;
}

std::uint32_t EnumerateValues(const std::string& path) {
  HKEY key = nullptr;
  RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ, &key);
  char name[256];
  std::uint8_t data[256];
  std::uint32_t i = 0;
  for (;; ++i) {
    std::uint32_t nameLength = sizeof name;
    std::uint32_t dataSize = sizeof data;
    // The type is not requested; the sizes are reset for each index, as in Walk.
    if (RegEnumValue(key, i, name, &nameLength, nullptr, data, &dataSize) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  bool keep = false;
  bool walkOnly = false;  // for profiling the walk
  // An unknown argument, or --dir as the last argument, prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--walk-only") == 0) {
      walkOnly = true;
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--dir FOLDER] [--keep] [--walk-only]\n", argv[0]);
      return 2;
    }
  }
  // Only a folder made here is removed at the end; a --dir folder is always kept.
  const bool ownFolder = folder.empty();
  if (ownFolder) {
    std::string pattern = (std::filesystem::temp_directory_path() / "olmira-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then names the created
    // folder.
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
  }
  const std::string treeHive = folder + "/tree.hive";
  const std::string wideHive = folder + "/wide.hive";
  // The variables are set before RegCloseHives so the store reopens its hives at these files: the
  // tree in the machine hive, the wide keys in the user hive.
  setenv("OLMIRA_MACHINE_HIVE", treeHive.c_str(), 1);
  setenv("OLMIRA_USER_HIVE", wideHive.c_str(), 1);
  RegCloseHives();

  std::printf("Registry store benchmark (SQLite %s), hives in %s\n", benchtree::SqliteVersion(), folder.c_str());
  benchtree::TreeCounts counts;
  // An existing tree hive is reused as it is; counts then stay zero and no build line is printed.
  if (!std::filesystem::exists(treeHive)) {
    const auto start = Clock::now();
    if (benchtree::BuildProductTree(HKEY_LOCAL_MACHINE, benchtree::TreeShape{}, &counts) != ERROR_SUCCESS) {
      std::fprintf(stderr, "building the tree failed\n");
      return 1;
    }
    std::printf("build: %llu keys, %llu values in %.0f ms\n",
                static_cast<unsigned long long>(counts.keys), static_cast<unsigned long long>(counts.values),
                Milliseconds(start));
  }
  RegCloseHives();  // the hive as another program finds it: checkpointed, caches cold
  std::printf("tree hive: %.1f MB\n", static_cast<double>(std::filesystem::file_size(treeHive)) / 1e6);

  if (walkOnly) {
    // Five untimed walks, with the store's reads reset before each, for profiling; the timed
    // sections are skipped.
    for (int i = 0; i < 5; ++i) {
      Forget(HKEY_LOCAL_MACHINE);
      WalkTotals walk;
      Walk(HKEY_LOCAL_MACHINE, benchtree::kProductKey, &walk);
    }
    RegCloseHives();
    return 0;
  }

  std::printf("\nEnumerating one key, from the hive each time (best of 3; time per item should stay flat):\n");
  for (const bool values : {false, true}) {
    // Each size is built only when its key is missing, so a kept folder is reused on later runs.
    for (const std::uint32_t n : {10000u, 50000u, 100000u}) {
      const std::string path = std::string(values ? "WideValues" : "WideKeys") + std::to_string(n);
      HKEY probe = nullptr;
      if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ, &probe) != ERROR_SUCCESS) {
        if (!MakeWideKey(path, n, values)) {
          std::fprintf(stderr, "building %s failed\n", path.c_str());
          return 1;
        }
      } else {
        RegCloseKey(probe);
      }
      std::uint32_t seen = 0;
      const Timing t = Best(3, [] { Forget(HKEY_CURRENT_USER); },
                            [&] { seen = values ? EnumerateValues(path) : EnumerateSubkeys(path); });
      // Milliseconds become nanoseconds per item: 25 ms over 50,000 items gives 25*1e6/50,000 =
      // 500 ns.
      std::printf("  %-8s %7u: %8.2f ms  %6.0f ns per item (processor %6.0f ns)%s\n", values ? "values" : "subkeys",
                  n, t.wall, t.wall * 1e6 / n, t.cpu * 1e6 / n, seen == n ? "" : "  (count differs!)");
    }
  }

  std::printf("\nDepth-first walk of %s (every key opened by its full path, all values read):\n",
              benchtree::kProductKey);
  WalkTotals walk;
  const Timing walkTime = Best(5, [] { Forget(HKEY_LOCAL_MACHINE); }, [&] {
    // Totals are reset inside the timed work, so the printed counts are those of one walk, not the
    // sum of five.
    walk = WalkTotals{};
    Walk(HKEY_LOCAL_MACHINE, benchtree::kProductKey, &walk);
  });
  WalkTotals scan;
  // The scan needs no reset before it: ScanHive opens its own read-only connection to the file on
  // every call.
  const Timing scanTime = Best(5, [] {}, [&] { scan = benchtree::ScanHive(treeHive); });
  std::printf("  walk: %llu keys, %llu values: %8.1f ms (processor %.1f ms)\n",
              static_cast<unsigned long long>(walk.keys), static_cast<unsigned long long>(walk.values),
              walkTime.wall, walkTime.cpu);
  std::printf("  scan: %llu keys, %llu values: %8.1f ms (processor %.1f ms; one SELECT over keys and values)\n",
              static_cast<unsigned long long>(scan.keys), static_cast<unsigned long long>(scan.values),
              scanTime.wall, scanTime.cpu);
  // A ratio above 1 means the walk is slower: 900 ms against 600 ms prints 1.50.
  std::printf("  walk / scan: %.2f, processor time %.2f (target 1.5, limit 3)\n", walkTime.wall / scanTime.wall,
              walkTime.cpu / scanTime.cpu);

  // Hives are closed first, so the store has no open connection to the files being removed.
  RegCloseHives();
  if (ownFolder && !keep) {
    std::filesystem::remove_all(folder);
  } else {
    std::printf("\nhives kept in %s\n", folder.c_str());
  }
  return 0;
}

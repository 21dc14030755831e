// The first-run copy of a large machine tree into the user tree: prints the
// time it takes. Works on hives of its own in a temporary folder.
//
//   settings_tree_copy_benchmark [keys]    (default 10000 keys, 4 values each)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "OlmiraLib/LibRegistry.h"
#include "Platform/Registry.h"

namespace {

using platform::HKEY;

// On failure, prints the step name and status code to standard error. Returns whether the status
// was ERROR_SUCCESS.
bool Check(platform::LSTATUS status, const char* what) {
  if (status != platform::ERROR_SUCCESS) std::fprintf(stderr, "%s failed: %ld\n", what, status);
  return status == platform::ERROR_SUCCESS;
}

// A tree of `keys` keys: 100 groups below the product key, the keys spread over them.
bool BuildMachineTree(int keys) {
  // All keys are written inside one machine-hive transaction. The first failing create or write
  // status is returned from it and ends the loop.
  return platform::RegTransaction(platform::HKEY_LOCAL_MACHINE, [keys]() -> platform::LSTATUS {
    for (int i = 0; i < keys; ++i) {
      // Key i goes under group i % 100: key 1234 lands at Group34\Key1234, so 100 keys or more
      // give 100 groups.
      const std::string path = "Software\\Trabeq\\OLMIRA\\Group" + std::to_string(i % 100) + "\\Key" + std::to_string(i);
      HKEY key = nullptr;
      platform::LSTATUS status = platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, path.c_str(), "class",
                                                          platform::KEY_ALL_ACCESS, &key);
      if (status != platform::ERROR_SUCCESS) return status;
      const std::string text = "value of key " + std::to_string(i);
      // Index is stored as the 4 bytes of this integer, in memory order.
      const std::uint32_t number = static_cast<std::uint32_t>(i);
      const std::uint8_t binary[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      const std::string folder = "/srv/olmira/records/" + std::to_string(i) + "/";
      status = platform::RegSetValueEx(key, "Name", platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                       static_cast<std::uint32_t>(text.size() + 1));
      // Each later value is written only while every earlier one succeeded, so status holds the
      // first failure.
      if (status == platform::ERROR_SUCCESS) {
        status = platform::RegSetValueEx(key, "Index", platform::REG_DWORD,
                                         reinterpret_cast<const std::uint8_t*>(&number), 4);
      }
      if (status == platform::ERROR_SUCCESS) {
        status = platform::RegSetValueEx(key, "Blob", platform::REG_BINARY, binary, sizeof binary);
      }
      if (status == platform::ERROR_SUCCESS) {
        status = platform::RegSetValueEx(key, "Folder", platform::REG_SZ,
                                         reinterpret_cast<const std::uint8_t*>(folder.c_str()),
                                         static_cast<std::uint32_t>(folder.size() + 1));
      }
      // The key is closed before any failure is returned, so no handle stays open.
      platform::RegCloseKey(key);
      if (status != platform::ERROR_SUCCESS) return status;
    }
    return platform::ERROR_SUCCESS;
  }) == platform::ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("olmira-tree-copy-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  ::setenv("OLMIRA_MACHINE_HIVE", (dir / "machine.hive").c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", (dir / "user.hive").c_str(), 1);

  // Stays 1 unless the copy transaction succeeds.
  int result = 1;
  if (BuildMachineTree(keys)) {
    HKEY source = nullptr;
    HKEY destination = nullptr;
    // The user key is created only when the machine key opened. Both are closed below, whichever
    // step failed.
    if (Check(platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, "Software\\Trabeq\\OLMIRA", platform::KEY_READ,
                                     &source), "open machine key") &&
        Check(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", "class",
                                       platform::KEY_ALL_ACCESS, &destination), "create user key")) {
      // As the first construction does it: one transaction of the user hive.
      const auto start = std::chrono::steady_clock::now();
      // Timing covers the whole user-hive transaction, commit included. The lambda always reports
      // success, so status reflects the transaction and not CopyKeyTree.
      const platform::LSTATUS status = platform::RegTransaction(platform::HKEY_CURRENT_USER, [&]() {
        LibRegistry::CopyKeyTree(source, destination);
        return platform::ERROR_SUCCESS;
      });
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::uint32_t copiedKeys = 0;
      // The count read back is printed as the number of groups directly below the user product
      // key.
      platform::RegQueryInfoKey(destination, &copiedKeys, nullptr, nullptr);
      if (Check(status, "copy transaction")) {
        // 10000 keys copied in 0.5 s print as 50.0 us per key; zero keys divide by 1.
        std::printf("tree copy: %d keys (+100 group keys), 4 values each: %.3f s, %.1f us per key\n", keys, seconds,
                    seconds * 1e6 / (keys > 0 ? keys : 1));
        std::printf("groups below the user product key: %u\n", copiedKeys);
        result = 0;
      }
    }
    if (source != nullptr) platform::RegCloseKey(source);
    if (destination != nullptr) platform::RegCloseKey(destination);
  }
  // Hives are closed before their folder is removed.
  platform::RegCloseHives();
  std::filesystem::remove_all(dir);
  return result;
}

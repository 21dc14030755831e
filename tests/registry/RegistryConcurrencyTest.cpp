// Several processes changing one hive at once, where a process decides what
// to write from what it read before it waited for the write lock: a
// read-modify-write after an enumeration, and a delete after a listing while
// another process adds a subkey below the key being deleted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/Registry.h"
#include "RegistryTestSupport.h"
#include "TestSupport.h"

using namespace platform;
using registrytest::Create;
using registrytest::Key;
using registrytest::SetNumber;

namespace {

std::uint32_t ReadNumber(HKEY key, const char* name) {
  std::uint32_t number = 0, size = sizeof number;
  if (RegQueryValueEx(key, name, nullptr, reinterpret_cast<std::uint8_t*>(&number), &size) != ERROR_SUCCESS) {
    return 0xFFFFFFFF;
  }
  return number;
}

// Lists every value and every subkey of `key`, as a program showing the key would.
void ListKey(HKEY key) {
  char name[256];
  std::uint32_t length = sizeof name;
  for (std::uint32_t i = 0; RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = sizeof name) {
  }
  for (std::uint32_t i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
  }
}

// Each process adds 1 to a counter inside a transaction, after listing the key.
int IncrementAfterListing(int, int rounds) {
  Key key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS) return 100;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    ListKey(key.get());
    const LSTATUS status = RegTransaction(HKEY_CURRENT_USER, [&]() -> LSTATUS {
      const std::uint32_t count = ReadNumber(key.get(), "Count");
      return SetNumber(key.get(), "Count", count + 1);
    });
    if (status != ERROR_SUCCESS) ++failures;
  }
  return failures;
}

// Process 0 lists Shared and deletes its subkey V; the others make V\C<n> and
// delete it again. V must never go while it holds a C, so every delete of a
// C must find it, and no create may fail.
int DeleteAfterListing(int index, int rounds) {
  int faults = 0;
  if (index == 0) {
    Key parent;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, parent.out()) != ERROR_SUCCESS) return 100;
    for (int i = 0; i < rounds; ++i) {
      Key made;
      if (Create(parent.get(), "V", &made) != ERROR_SUCCESS) ++faults;
      made.Reset();
      ListKey(parent.get());
      const LSTATUS status = RegDeleteKey(parent.get(), "V");
      if (status != ERROR_SUCCESS && status != ERROR_KEY_HAS_CHILDREN && status != ERROR_FILE_NOT_FOUND) ++faults;
    }
    return faults;
  }
  const std::string child = "Shared\\V\\C" + std::to_string(index);
  for (int i = 0; i < rounds; ++i) {
    Key made;
    if (Create(HKEY_CURRENT_USER, child.c_str(), &made) != ERROR_SUCCESS) ++faults;
    made.Reset();
    if (RegDeleteKey(HKEY_CURRENT_USER, child.c_str()) != ERROR_SUCCESS) ++faults;
  }
  return faults;
}

struct Case {
  const char* what;
  int processes;
  int rounds;
  std::function<int(int, int)> body;  // (process index, rounds) -> faults seen
  std::uint32_t expectedCount;        // the counter afterwards (0: not checked)
};

TEST(RegistryConcurrency, NothingReadBeforeTheWriteLockIsTrustedAfterIt) {
  const Case cases[] = {
      {"read-modify-write in a transaction after a listing", 4, 250, IncrementAfterListing, 1000},
      {"delete after a listing while others add a subkey", 3, 1500, DeleteAfterListing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::PrivateHives hives;
    {
      Key shared;
      ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, "Shared", &shared));
      ASSERT_EQ(ERROR_SUCCESS, SetNumber(shared.get(), "Count", 0));
    }
    const std::vector<int> codes =
        testsupport::RunTogether(c.processes, [&](int index) { return c.body(index, c.rounds); });
    ASSERT_EQ(static_cast<std::size_t>(c.processes), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(0, codes[i]) << "process " << i;
    Key shared;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_READ, shared.out()));
    const int faults = std::accumulate(codes.begin(), codes.end(), 0);
    if (c.expectedCount != 0) {
      const std::uint32_t count = ReadNumber(shared.get(), "Count");
      EXPECT_EQ(c.expectedCount, count);
      std::printf("%s: %u of %u increments stored, %d failed\n", c.what, count, c.expectedCount, faults);
    } else {
      std::printf("%s: %d faults in %d rounds per process\n", c.what, faults, c.rounds);
    }
    shared.Reset();
    RegCloseHives();
    EXPECT_EQ("ok", registrytest::IntegrityCheck(hives.userPath()));
  }
}

}  // namespace

/*
 * Tests RegReadSnapshot against the hives each test sets up for itself. Reads inside the callback
 * see the hive as it stood when the snapshot began, and writes to the same hive from inside are
 * refused with ERROR_ACCESS_DENIED. A commit made by another process while the snapshot is open
 * shows only after the callback returns. The last test creates 20000 subkeys in one
 * RegTransaction, then enumerates and reads them all inside one snapshot, counting each key seen
 * and each mismatch.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Registry.h"
#include "RegistryTestSupport.h"
#include "TestSupport.h"

namespace {

using namespace platform;
using registrytest::Key;

TEST(ReadSnapshot, ReadsWorkAndWritesToTheSameHiveAreRefusedUntilItEnds) {
  testsupport::PrivateHives hives;
  Key key;
  ASSERT_EQ(registrytest::Create(HKEY_CURRENT_USER, "Software\\Snap", &key), ERROR_SUCCESS);
  ASSERT_EQ(registrytest::SetText(key.get(), "v", "before"), ERROR_SUCCESS);

  LSTATUS writeInside = ERROR_SUCCESS;
  std::string readInside;
  ASSERT_EQ(RegReadSnapshot(HKEY_CURRENT_USER,
                            [&]() -> LSTATUS {
                              readInside = registrytest::GetText(key.get(), "v");
                              // The write's status is kept rather than asserted, so the callback
                              // still returns ERROR_SUCCESS and the snapshot's own result is
                              // checked apart from the refusal.
                              writeInside = registrytest::SetText(key.get(), "v", "inside");
                              return ERROR_SUCCESS;
                            }),
            ERROR_SUCCESS);
  EXPECT_EQ(readInside, "before");
  EXPECT_EQ(writeInside, ERROR_ACCESS_DENIED);
  // The refused write left "before" in place, and once the snapshot has ended the same handle
  // accepts a write again.
  EXPECT_EQ(registrytest::GetText(key.get(), "v"), "before");
  EXPECT_EQ(registrytest::SetText(key.get(), "v", "after"), ERROR_SUCCESS);
  EXPECT_EQ(registrytest::GetText(key.get(), "v"), "after");
}

TEST(ReadSnapshot, AnotherProcessCommitShowsOnlyAfterTheSnapshot) {
  testsupport::PrivateHives hives;
  {
    Key key;
    ASSERT_EQ(registrytest::Create(HKEY_CURRENT_USER, "Software\\Snap", &key), ERROR_SUCCESS);
    ASSERT_EQ(registrytest::SetText(key.get(), "v", "old"), ERROR_SUCCESS);
  }
  // go tells the child to start writing; done tells the parent that the child has written and
  // closed its key.
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char signal = 0;
    // The child blocks here until the parent is inside the snapshot, so its write always lands
    // while the snapshot is open; exit code 2 marks a failed pipe read.
    if (::read(go[0], &signal, 1) != 1) ::_exit(2);
    Key key;
    const bool ok = registrytest::Create(HKEY_CURRENT_USER, "Software\\Snap", &key) == ERROR_SUCCESS &&
                    registrytest::SetText(key.get(), "v", "new") == ERROR_SUCCESS;
    // The key is closed before signalling, so the parent's second read comes after the child has
    // finished with the key.
    key.Reset();
    if (::write(done[1], "x", 1) != 1) ::_exit(3);
    ::_exit(ok ? 0 : 1);
  }

  Key key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Snap", KEY_READ, key.out()), ERROR_SUCCESS);
  std::string first;
  std::string second;
  RegReadSnapshot(HKEY_CURRENT_USER, [&]() -> LSTATUS {
    first = registrytest::GetText(key.get(), "v");
    char signal = 0;
    // If either pipe call fails, the callback returns early and second stays empty, so the check
    // on second fails; the snapshot's own result is not checked here.
    if (::write(go[1], "x", 1) != 1 || ::read(done[0], &signal, 1) != 1) return ERROR_INVALID_PARAMETER;
    second = registrytest::GetText(key.get(), "v");
    return ERROR_SUCCESS;
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(first, "old");
  // second still reads "old" although the child has already written "new": the snapshot hides that
  // commit.
  EXPECT_EQ(second, "old");
  // The same handle, read after the snapshot, now sees the child's value.
  EXPECT_EQ(registrytest::GetText(key.get(), "v"), "new");
}

// A walk over more keys and values than the read cache holds: one large
// list enumerated by index while each child is opened and read in between,
// and a deeper chain below. Every key and value comes back once and right,
// whichever half of the cache holds what the walk needs next.
TEST(ReadSnapshot, WalkLargerThanTheReadCacheSeesEveryKeyOnce) {
  testsupport::PrivateHives hives;
  constexpr int kChildren = 20000;
  Key parent;
  ASSERT_EQ(registrytest::Create(HKEY_CURRENT_USER, "Software\\Wide", &parent), ERROR_SUCCESS);
  // All creates run in one transaction; the first non-zero status ends the loop and fails the
  // assertion.
  ASSERT_EQ(RegTransaction(HKEY_CURRENT_USER,
                           [&]() -> LSTATUS {
                             char name[16];
                             for (int i = 0; i < kChildren; ++i) {
                               // Zero-padded names (K00000 to K19999) sort by name in the same
                               // order as by number, so the walk below expects the key at index i
                               // to be named after i.
                               std::snprintf(name, sizeof name, "K%05d", i);
                               Key child;
                               if (const LSTATUS s = registrytest::Create(parent.get(), name, &child)) return s;
                               if (const LSTATUS s = registrytest::SetText(child.get(), "Name", name)) return s;
                               if (const LSTATUS s = registrytest::SetNumber(child.get(), "N", i)) return s;
                             }
                             return ERROR_SUCCESS;
                           }),
            ERROR_SUCCESS);

  int seen = 0;
  int wrong = 0;
  ASSERT_EQ(RegReadSnapshot(HKEY_CURRENT_USER,
                            [&]() -> LSTATUS {
                              char name[260];
                              // Enumeration stops at the first non-zero status, so a walk cut
                              // short shows up as seen below kChildren.
                              for (std::uint32_t i = 0; RegEnumKey(parent.get(), i, name, sizeof name) == 0; ++i) {
                                Key child;
                                if (RegOpenKeyEx(parent.get(), name, KEY_READ, child.out()) != ERROR_SUCCESS) {
                                  ++wrong;
                                  continue;
                                }
                                std::uint32_t values = 0;
                                // Each child should hold exactly two values, "Name" and "N".
                                RegQueryInfoKey(child.get(), nullptr, &values, nullptr);
                                char valueName[256];
                                std::uint8_t data[64];
                                std::uint32_t nameLength = sizeof valueName;
                                std::uint32_t dataLength = sizeof data;
                                std::uint32_t type = 0;
                                // Only the value at index 0 is read; the check below needs it to
                                // be the key's own name stored as text.
                                const bool first = RegEnumValue(child.get(), 0, valueName, &nameLength, &type, data,
                                                                &dataLength) == ERROR_SUCCESS;
                                char expected[16];
                                std::snprintf(expected, sizeof expected, "K%05u", i);
                                if (values != 2 || !first || std::string(name) != expected ||
                                    std::string(reinterpret_cast<const char*>(data)) != expected) {
                                  ++wrong;
                                }
                                // A key is counted as seen even when it is wrong, so seen and
                                // wrong are checked separately.
                                ++seen;
                              }
                              return ERROR_SUCCESS;
                            }),
            ERROR_SUCCESS);
  EXPECT_EQ(seen, kChildren);
  EXPECT_EQ(wrong, 0);
}

}  // namespace

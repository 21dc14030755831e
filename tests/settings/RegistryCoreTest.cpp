// The settings registry: instance, first-run copy, typed values, machine setters.
#include <sys/stat.h>

#include <string>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

const std::string kProduct = kProductKey;

class FirstRunCopy : public SettingsTest {};

TEST_F(FirstRunCopy, CopiesNamesTypesAndDataAndWritesTheMarker) {
  // Values of every kind and size, before and after a large one, in nested keys.
  Put(HKEY_LOCAL_MACHINE, kProduct, "Binary", platform::REG_BINARY, {1, 0, 2, 0xFF});
  // A 1000-byte value of 0x5A.
  Put(HKEY_LOCAL_MACHINE, kProduct, "Large", platform::REG_BINARY, std::vector<std::uint8_t>(1000, 0x5A));
  PutText(HKEY_LOCAL_MACHINE, kProduct, "AfterLarge", "still copied");
  // The Patients key is copied into the user tree too, besides going to the base INI.
  PutNumber(HKEY_LOCAL_MACHINE, kProduct + "\\Patients", "AB12", 5);
  PutText(HKEY_LOCAL_MACHINE, kProduct + "\\A\\B\\C", "Deep", "bottom");
  // An empty name addresses the key's unnamed value, which must also come across.
  Put(HKEY_LOCAL_MACHINE, kProduct + "\\A", "", platform::REG_SZ, TextBytes("default value"));
  // A raw type number with no data must arrive with the same type and zero length.
  Put(HKEY_LOCAL_MACHINE, kProduct + "\\Empty", "Raw", 11, {});
  // Present in both trees / only in the user tree.
  PutText(HKEY_LOCAL_MACHINE, kProduct, "Both", "machine");
  // The copy replaces this user value with the machine one, as the check on "Both" below shows;
  // values and keys that exist only in the user tree stay.
  PutText(HKEY_CURRENT_USER, kProduct, "Both", "user");
  PutText(HKEY_CURRENT_USER, kProduct, "UserOnly", "mine");
  PutText(HKEY_CURRENT_USER, kProduct + "\\Mine", "Kept", "yes");

  // The snapshot is taken before construction, so the loop below checks exactly what the machine
  // tree held at the copy.
  const Tree machine = Snapshot(HKEY_LOCAL_MACHINE, kProduct);
  Registry();
  const Tree user = Snapshot(HKEY_CURRENT_USER, kProduct);

  // Each machine key and value must exist in the user tree with equal type and bytes; the user
  // tree may hold more.
  for (const auto& [key, values] : machine) {
    ASSERT_TRUE(user.count(key)) << key;
    for (const auto& [name, value] : values) {
      const auto found = user.at(key).find(name);
      ASSERT_NE(found, user.at(key).end()) << key << " " << name;
      EXPECT_EQ(found->second, value) << key << " " << name;
    }
  }
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "Both"), "machine");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "UserOnly"), "mine");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct + "\\Mine", "Kept"), "yes");
  // The marker is an empty REG_SZ: a single zero byte.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, kProduct, "XP-2000"), (StoredValue{platform::REG_SZ, {0}}));
  EXPECT_TRUE(m_trace.Contains("LibRegistry::Settings copied from the machine tree\n"));
  EXPECT_EQ(m_asserts.count(), 0);
}

TEST_F(FirstRunCopy, LaterConstructionsCopyNothing) {
  Registry();
  delete m_registry;
  m_registry = nullptr;
  PutText(HKEY_LOCAL_MACHINE, kProduct, "AddedLater", "x");
  PutText(HKEY_LOCAL_MACHINE, kProduct, "PathApplications", "/changed");
  // Clearing the trace makes the "copied" check below see only the second construction.
  m_trace.Clear();

  // The marker from the first construction stops a second copy, so AddedLater and the changed
  // PathApplications stay out of the user tree.
  Registry();
  EXPECT_FALSE(Get(HKEY_CURRENT_USER, kProduct, "AddedLater"));
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, "PathApplications"), AppFolder());
  EXPECT_FALSE(m_trace.Contains("copied"));
}

TEST_F(FirstRunCopy, MachineTreeOutOfReachStillMarksTheUser) {
  // A machine hive in a folder that does not exist can be neither opened nor created.
  PutText(HKEY_CURRENT_USER, kProduct + "\\Sessions\\default", "DefaultPath", DataFolder());
  ::setenv("OLMIRA_MACHINE_HIVE", (Root() + "/missing/machine.hive").c_str(), 1);
  // The hives are closed before construction so that it meets the moved machine hive rather than
  // the one already open.
  platform::RegCloseHives();
  Registry();
  EXPECT_TRUE(Get(HKEY_CURRENT_USER, kProduct, "XP-2000"));
  // Nothing was copied, yet the marker is written, so a later start will not try the copy again.
  EXPECT_FALSE(Get(HKEY_CURRENT_USER, kProduct, "PathApplications"));
}

class Instance : public SettingsTest {};

// Counts its destructions, to see an instance replaced.
class CountedRegistry : public LibRegistry {
 public:
  // m_destroyed points at the caller's counter and is not owned.
  CountedRegistry(const char* product, int* destroyed) : LibRegistry(product), m_destroyed(destroyed) {}
  ~CountedRegistry() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

TEST_F(Instance, GetInstanceCreatesOneOnceWithAWarning) {
  LibRegistry* first = LibRegistry::GetInstance();
  // Stored in m_registry so that TearDown deletes it.
  m_registry = first;
  // With no instance, GetInstance warns and then constructs one, which runs the first copy.
  EXPECT_EQ(m_trace.text(), "Warning : registry was not created\nLibRegistry::Settings copied from the machine tree\n");
  m_trace.Clear();
  EXPECT_EQ(LibRegistry::GetInstance(), first);
  EXPECT_EQ(m_trace.text(), "");
  // "Olmira" addresses the same keys as "OLMIRA".
  EXPECT_TRUE(Get(HKEY_CURRENT_USER, kProduct, "XP-2000"));
}

TEST_F(Instance, ANewInstanceReplacesTheOldOne) {
  int destroyed = 0;
  // This instance is not stored anywhere; the next construction destroys it, which the counter
  // shows.
  new CountedRegistry("OLMIRA", &destroyed);
  m_trace.Clear();
  m_registry = new LibRegistry("OLMIRA");
  EXPECT_EQ(destroyed, 1);
  // The marker already exists, so the replacement only warns and does not copy.
  EXPECT_EQ(m_trace.text(), "Warning, instance registry re-created\n");
  EXPECT_EQ(LibRegistry::GetInstance(), m_registry);
}

TEST_F(Instance, CreateInstanceRefusesAnUnusableUserHive) {
  LibRegistry& existing = Registry();
  // A file that is no hive.
  const std::string broken = Root() + "/broken.hive";
  // 4096 bytes of 'x', which the store cannot open as a hive.
  m_hives.dir().WriteFile("broken.hive", std::string(4096, 'x'));
  ::setenv("OLMIRA_USER_HIVE", broken.c_str(), 1);
  platform::RegCloseHives();
  m_trace.Clear();

  // On failure CreateInstance returns null, keeps the current instance and leaves the broken file
  // unchanged.
  EXPECT_EQ(LibRegistry::CreateInstance("OLMIRA"), nullptr);
  EXPECT_TRUE(m_trace.Contains("LibRegistry::Cannot use the user registry: "));
  EXPECT_EQ(LibRegistry::GetInstance(), &existing);
  EXPECT_EQ(testsupport::ReadFile(broken), std::string(4096, 'x'));
}

TEST_F(Instance, CreateInstanceMakesTheInstance) {
  m_registry = LibRegistry::CreateInstance("OLMIRA");
  ASSERT_NE(m_registry, nullptr);
  EXPECT_EQ(LibRegistry::GetInstance(), m_registry);
  EXPECT_TRUE(Get(HKEY_CURRENT_USER, kProduct, "XP-2000"));
}

class TypedValues : public SettingsTest {};

TEST_F(TypedValues, UserReadsWriteTheirDefaultsBack) {
  LibRegistry& registry = Registry();
  PutText(HKEY_CURRENT_USER, kProduct, "Stored", "kept");
  PutText(HKEY_CURRENT_USER, kProduct, "TooLong", std::string(300, 'y'));  // cannot be read: the default, kept
  PutNumber(HKEY_CURRENT_USER, kProduct, "Count", 7);

  const std::string longDefault(400, 'z');
  struct Case {
    const char* name;
    const char* defaultText;
    std::string expected;
    std::optional<std::string> storedAfter;
  };
  // A stored text wins over the default. A missing one returns the default and writes it, unless
  // the default is null, which gives "" and writes nothing. A stored text that is too long to read
  // returns the default and keeps the long text. A 400-char default is cut to 254 chars in both
  // the result and the store.
  const Case cases[] = {
      {"Stored", "other", "kept", "kept"},
      {"Absent", "fallback", "fallback", "fallback"},
      {"AbsentNoDefault", nullptr, "", std::nullopt},
      {"TooLong", "short", "short", std::string(300, 'y')},
      {"LongDefault", longDefault.c_str(), std::string(254, 'z'), std::string(254, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry.GetUserString(c.name, c.defaultText), c.expected);
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, kProduct, c.name), c.storedAfter);
    if (c.storedAfter) {
      EXPECT_EQ(Get(HKEY_CURRENT_USER, kProduct, c.name)->type, platform::REG_SZ);
    }
  }

  // Numbers: a stored value that is no 4-byte number gives the default and
  // stays as it is; only a missing one is written.
  struct NumberCase {
    const char* name;
    std::optional<StoredValue> stored;
    std::uint32_t expected;
  };
  // Text values and 8-byte binaries give the default 1. The 2-byte binary {2, 1} reads
  // little-endian as 0x0102, i.e. 258.
  const NumberCase numbers[] = {
      {"Count", StoredValue{platform::REG_DWORD, NumberBytes(7)}, 7},
      {"TextNumber", StoredValue{platform::REG_SZ, TextBytes("12345")}, 1},
      {"Wide", StoredValue{platform::REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}}, 1},
      {"Short", StoredValue{platform::REG_BINARY, {2, 1}}, 0x0102},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.name);
    Put(HKEY_CURRENT_USER, kProduct, c.name, c.stored->type, c.stored->data);
    EXPECT_EQ(registry.GetUserNumber(c.name, 1), c.expected);
    // No case rewrites an existing value, whatever was returned.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kProduct, c.name), c.stored);
  }
  // A missing number is returned as the default and written as a REG_DWORD.
  EXPECT_EQ(registry.GetUserNumber("NewCount", 0xFFFFFFFEu), 0xFFFFFFFEu);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, kProduct, "NewCount"),
            (StoredValue{platform::REG_DWORD, NumberBytes(0xFFFFFFFEu)}));

  registry.SetUserString("Written", "text");
  registry.SetUserNumber("WrittenNumber", 42);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, kProduct, "Written"), (StoredValue{platform::REG_SZ, TextBytes("text")}));
  EXPECT_EQ(registry.GetUserNumber("WrittenNumber", 0), 42u);
  EXPECT_EQ(m_asserts.count(), 0);
}

TEST_F(TypedValues, MachineReadsNeverWrite) {
  LibRegistry& registry = Registry();
  PutText(HKEY_LOCAL_MACHINE, kProduct, "Text", "machine text");
  PutNumber(HKEY_LOCAL_MACHINE, kProduct, "Number", 9);
  Put(HKEY_LOCAL_MACHINE, kProduct, "Short", platform::REG_BINARY, {0x34, 0x12});
  const Tree before = Snapshot(HKEY_LOCAL_MACHINE, kProduct);

  EXPECT_STREQ(registry.GetMachineString("Text", "d"), "machine text");
  EXPECT_STREQ(registry.GetMachineString("Absent", "d"), "d");
  // A null default gives the empty text, not null.
  EXPECT_STREQ(registry.GetMachineString("Absent", nullptr), "");
  EXPECT_EQ(registry.GetMachineNumber("Number", 1), 9u);
  // {0x34, 0x12} reads little-endian as 0x1234.
  EXPECT_EQ(registry.GetMachineNumber("Short", 1), 0x1234u);
  EXPECT_EQ(registry.GetMachineNumber("AbsentNumber", 3), 3u);
  // The machine tree is unchanged after all reads, including those that fell back to a default.
  EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE, kProduct), before);
}

TEST_F(TypedValues, MachineSettersWriteOrReportFailure) {
  LibRegistry& registry = Registry();
  EXPECT_TRUE(registry.SetMachineString("Provisioned", "yes"));
  EXPECT_TRUE(registry.SetMachineNumber("ProvisionedNumber", 5));
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, kProduct, "Provisioned"), "yes");
  EXPECT_EQ(registry.GetMachineNumber("ProvisionedNumber", 0), 5u);

  // A hive file without any write permission bit is read-only, for root too.
  platform::RegCloseHives();
  // The hives are closed first so the next write must reopen the now read-only file; both setters
  // return false and nothing is written, while reads keep working.
  ASSERT_EQ(::chmod(m_hives.machinePath().c_str(), 0444), 0);
  EXPECT_FALSE(registry.SetMachineString("Refused", "no"));
  EXPECT_FALSE(registry.SetMachineNumber("RefusedNumber", 1));
  EXPECT_FALSE(Get(HKEY_LOCAL_MACHINE, kProduct, "Refused"));
  EXPECT_FALSE(Get(HKEY_LOCAL_MACHINE, kProduct, "RefusedNumber"));
  EXPECT_STREQ(registry.GetMachineString("Provisioned", nullptr), "yes");
}

TEST_F(TypedValues, AssertValidAndDump) {
  LibRegistry& registry = Registry();
  registry.AssertValid();
  EXPECT_EQ(m_asserts.count(), 0);
  std::string out;
  platform::DumpContext context(out);
  registry.Dump(context);
  // rfind at position 0 tests that the dump starts with this text.
  EXPECT_EQ(out.rfind("a LibRegistry at ", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 3), "ok\n");
}

}  // namespace
}  // namespace settingstest

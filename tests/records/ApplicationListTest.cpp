// The application list and the companion programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "RecordsFixture.h"

namespace recordstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// The ASSERT returns only from this helper, not the test, when the product key cannot be opened.
// The delete's result is ignored, so removing a value that is already absent is harmless.
void DeleteValue(platform::HKEY root, const char* name) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegOpenKeyEx(root, kProductKey, platform::KEY_ALL_ACCESS, &key), platform::ERROR_SUCCESS);
  platform::RegDeleteValue(key, name);
  platform::RegCloseKey(key);
}

// Machine entries are the list that the registry counts and reads. User entries are where
// SetApplicationDetail and AddApplication write.
class ApplicationList : public RecordsTest {
 protected:
  // Replaces the machine entries Application0.. by `entries` (null: absent).
  void SetMachineEntries(const std::vector<const char*>& entries) {
    // All five slots are cleared first, so entries from an earlier case never linger past the new
    // vector's length. A null pointer leaves its slot absent.
    for (int index = 0; index < 5; ++index) {
      const std::string name = "Application" + std::to_string(index);
      DeleteValue(HKEY_LOCAL_MACHINE, name.c_str());
      if (index < static_cast<int>(entries.size()) && entries[index] != nullptr) {
        PutText(HKEY_LOCAL_MACHINE, kProductKey, name.c_str(), entries[index]);
      }
    }
  }
  // Returns the user copy of an entry, or nullopt when that value is absent.
  std::optional<std::string> UserEntry(int index) {
    return GetText(HKEY_CURRENT_USER, kProductKey, ("Application" + std::to_string(index)).c_str());
  }
  std::optional<std::string> MachineEntry(int index) {
    return GetText(HKEY_LOCAL_MACHINE, kProductKey, ("Application" + std::to_string(index)).c_str());
  }
};

// Counting stops at the first absent or empty slot. {"[A][a]", "", "[C][c]"} gives 1 because slot
// 1 is empty. "x" has no brackets but still counts, so the last case gives 4.
TEST_F(ApplicationList, CountRunsUpToTheFirstAbsentOrEmptyEntry) {
  struct Case {
    std::vector<const char*> entries;
    int count;
  };
  const Case cases[] = {
      {{}, 0},
      {{"[A][a]", "[B][b]"}, 2},
      {{"[A][a]", "", "[C][c]"}, 1},
      {{"[A][a]", nullptr, "[C][c]"}, 1},
      {{"[A][a]", "[B][b]", "[C][c]", "x"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SetMachineEntries(c.entries);
    EXPECT_EQ(Registry().GetApplicationCount(), c.count);
  }
}

// Empty bracket fields are skipped. "[][Image viewer]" therefore yields name "Image viewer" and an
// empty detail. A text without brackets is the name as a whole.
TEST_F(ApplicationList, NameAndDetailAreTheFirstTwoBracketFields) {
  struct Case {
    const char* entry;  // Application0; null: absent
    const char* name;
    const char* detail;
  };
  const Case cases[] = {
      {"[Viewer.exe][Image viewer]", "Viewer.exe", "Image viewer"},
      {"[][Image viewer]", "Image viewer", ""},  // empty fields are no fields
      {"Viewer.exe", "Viewer.exe", ""},
      {"[A][B][C]", "A", "B"},
      {"[Éditeur.exe][Vue]", "Éditeur.exe", "Vue"},
      {"[]", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry == nullptr ? "(absent)" : c.entry);
    SetMachineEntries({c.entry});
    EXPECT_STREQ(Registry().GetApplicationName(0), c.name);
    EXPECT_STREQ(Registry().GetApplicationDetail(0), c.detail);
  }
  // Past the count, and indexes that name no entry.
  SetMachineEntries({"[A][a]"});
  // Indexes past the count, negative indexes and INT_MAX all give empty texts.
  for (int index : {1, 7, -1, 2147483647}) {
    EXPECT_STREQ(Registry().GetApplicationName(index), "");
    EXPECT_STREQ(Registry().GetApplicationDetail(index), "");
  }
}

// The name comes from the machine entry and the new detail is joined to it. The result lands in
// the user slot with the same index.
TEST_F(ApplicationList, SetDetailWritesTheUserEntryAndLeavesTheMachineEntry) {
  SetMachineEntries({"[Viewer.exe][Image viewer]"});
  Registry().SetApplicationDetail(0, "Full screen");
  EXPECT_EQ(UserEntry(0), "[Viewer.exe][Full screen]");
  EXPECT_EQ(MachineEntry(0), "[Viewer.exe][Image viewer]");

  // No entry, no name to keep: nothing is written.
  Registry().SetApplicationDetail(3, "Detail");
  EXPECT_EQ(UserEntry(3), std::nullopt);
  // An entry that no reader could take back (more than 254 characters).
  Registry().SetApplicationDetail(0, std::string(250, 'd').c_str());
  EXPECT_EQ(UserEntry(0), "[Viewer.exe][Full screen]");
}

// Names are compared without regard to case against the listed programs and earlier additions. A
// new program takes the first free user slot after the machine entries, here index 2.
TEST_F(ApplicationList, AddWritesAfterTheMachineEntriesAndAfterEarlierAdditions) {
  SetMachineEntries({"[Viewer.exe][Image viewer]", "[Editor.exe][Text]"});
  LibRegistry& registry = Registry();

  registry.AddApplication("viewer.EXE", "Other");  // case ignored: already listed
  EXPECT_EQ(UserEntry(2), std::nullopt);

  registry.AddApplication("Recorder.exe", "Records");
  EXPECT_EQ(UserEntry(2), "[Recorder.exe][Records]");
  // The count still reads only the machine entries, so additions do not raise it.
  EXPECT_EQ(registry.GetApplicationCount(), 2);  // the list is the machine's

  // A second program's addition does not replace the first one's.
  registry.AddApplication("Listener.exe", "Hear");
  EXPECT_EQ(UserEntry(2), "[Recorder.exe][Records]");
  EXPECT_EQ(UserEntry(3), "[Listener.exe][Hear]");

  // Adding a program again changes nothing.
  registry.AddApplication("RECORDER.exe", "Again");
  EXPECT_EQ(UserEntry(2), "[Recorder.exe][Records]");
  EXPECT_EQ(UserEntry(4), std::nullopt);

  // "[Long.exe][" (11) plus 250 plus "]" makes 262 characters, too long to be read back, so slot 4
  // stays absent.
  registry.AddApplication("Long.exe", std::string(250, 'd').c_str());
  EXPECT_EQ(UserEntry(4), std::nullopt);
}

// Provide empties the app folder and then creates exactly the named files, so each lookup sees
// only that case's candidates.
class CompanionPrograms : public ApplicationList {
 protected:
  void Provide(const std::vector<std::string>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(AppFolder())) std::filesystem::remove_all(entry);
    for (const std::string& file : files) m_hives.dir().WriteFile("app/" + file, "program");
  }
  void SetValue(const char* name, const char* text) {
    DeleteValue(HKEY_LOCAL_MACHINE, name);
    if (text != nullptr) PutText(HKEY_LOCAL_MACHINE, kProductKey, name, text);
  }
};

// With no usable value, the recorder takes PymRecorder.exe when it exists, otherwise
// ZelRecorder.exe, even when neither file exists. A stored empty or unreadable value counts as
// absent. A given value keeps only its file name, placed in AppFolder.
TEST_F(CompanionPrograms, RecorderAndListenerTakeTheValueOrADefaultFoundOnDisk) {
  const char kListenerTrace[] = "LibRegistry::Missing or bad key AppListener\n";
  const std::string tooLong(300, 'r');  // cannot be read: counts as absent
  struct Case {
    bool listener;
    const char* value;  // null: absent
    std::vector<std::string> files;
    const char* program;
    bool traced;
  };
  const Case cases[] = {
      {false, nullptr, {"ZelRecorder.exe"}, "ZelRecorder.exe", false},
      {false, nullptr, {"PymRecorder.exe", "ZelRecorder.exe"}, "PymRecorder.exe", false},
      {false, nullptr, {}, "ZelRecorder.exe", false},
      {false, "", {"PymRecorder.exe"}, "PymRecorder.exe", false},
      {false, "D:\\Tools\\rec.exe", {}, "rec.exe", false},  // the value's folder is dropped
      {false, "/usr/bin/rec", {"PymRecorder.exe"}, "rec", false},
      {false, tooLong.c_str(), {"PymRecorder.exe"}, "PymRecorder.exe", false},
      {true, nullptr, {"PymHear.exe"}, "PymHear.exe", true},
      {true, nullptr, {"Rilout.exe"}, "Rilout.exe", true},
      {true, nullptr, {}, "Rilout.exe", false},
      {true, "hear.exe", {"PymHear.exe"}, "hear.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listener ? "listener " : "recorder ") + (c.value == nullptr ? "(absent)" : c.value));
    SetValue(c.listener ? "AppListener" : "AppRecorder", c.value);
    Provide(c.files);
    // Clearing here limits Contains to the output of this one lookup.
    m_trace.Clear();
    LibFilePath path;
    if (c.listener) {
      Registry().GetListenerPath(path);
    } else {
      Registry().GetRecorderPath(path);
    }
    EXPECT_EQ(std::string(path.GetFullPath()), AppFolder() + "/" + c.program);
    EXPECT_EQ(m_trace.Contains(kListenerTrace), c.traced);
  }
}

TEST_F(CompanionPrograms, ManagerSetsOnlyTheFileName) {
  struct Case {
    const char* value;  // null: absent
    const char* folder;
    const char* fullPath;
    bool traced;
  };
  const Case cases[] = {
      {nullptr, "/opt/olmira/", "/opt/olmira/OlmiraManager.exe", true},
      {nullptr, "", "OlmiraManager.exe", true},
      {"C:\\Tools\\Mgr.exe", "/opt/olmira/", "/opt/olmira/Mgr.exe", false},
      {"", "/opt/olmira/", "/opt/olmira/", false},  // a stored empty text: no file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(absent)" : c.value);
    SetValue("AppManager", c.value);
    m_trace.Clear();
    LibFilePath path;
    path.SetFolder(c.folder);
    // previous.exe is set first so each case shows that the file name is replaced, not kept or
    // appended.
    path.SetFileName("previous.exe");
    Registry().GetManagerPath(path);
    EXPECT_STREQ(path.GetFullPath(), c.fullPath);
    EXPECT_EQ(m_trace.Contains("LibRegistry::missing AppManager key"), c.traced);
  }
}

}  // namespace
}  // namespace recordstest

// The patient counters of the base INI and their migration from the machine tree.
#include <cctype>
#include <filesystem>
#include <string>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// Key path of the machine counters that the first construction copies into the base INI.
const std::string kPatients = std::string(kProductKey) + "\\Patients";

class PatientCounters : public SettingsTest {};

// The text of the entry `key` of an INI text, blanks around it removed.
std::string EntryText(std::string ini, std::string key) {
  // Both texts are lowercased so that the search ignores case: the library may write the key as
  // "p", the case given to IncrementPatientCounter, or as "P".
  for (char& c : ini) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Searching for a newline before the key anchors the match at a line start, so a longer key
  // ending in the same letters, such as "AP=", is not taken. The first line is the section header,
  // so no entry is lost this way.
  const std::size_t start = ini.find("\n" + key + "=");
  // "(missing)" keeps an absent entry apart from an entry whose text is empty.
  if (start == std::string::npos) return "(missing)";
  // Skips the newline and the '=': for key "p" found at offset s, the text begins at s + 3.
  const std::size_t from = start + key.size() + 2;
  // On the last line find_first_of gives npos, and substr clamps the length, so the rest of the
  // text is taken.
  std::string text = ini.substr(from, ini.find_first_of("\r\n", from) - from);
  // Only spaces are trimmed; an all-blank entry gives "".
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TEST_F(PatientCounters, ReadAndIncrementTheEntryText) {
  struct Case {
    const char* entry;  // text after "P=", or null for no entry
    int read;
    const char* afterIncrement;
  };
  // Reads take the leading number after blanks and an optional sign; a text with no leading digits
  // reads 0. Values past the int range clamp on read: "99999999999" reads 2147483647, so its
  // increment is refused and the text stays as it was. "-99999999999" reads -2147483648 and is
  // written back as -2147483647.
  const Case cases[] = {
      {nullptr, 0, "1"},           {"41", 41, "42"},        {"-3", -3, "-2"},
      {"7abc", 7, "8"},            {"  +12", 12, "13"},     {"abc", 0, "1"},
      {"", 0, "1"},                {"2147483646", 2147483646, "2147483647"},
      {"2147483647", 2147483647, "2147483647"},  // the largest counter stays
      {"99999999999", 2147483647, "99999999999"},
      {"-99999999999", -2147483647 - 1, "-2147483647"},
  };
  LibRegistry& registry = Registry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry == nullptr ? "(none)" : c.entry);
    // "Other=5" comes first so that P is never the first entry.
    const std::string before = c.entry == nullptr ? "[Patients]\r\nOther=5\r\n"
                                                  : "[Patients]\r\nOther=5\r\nP=" + std::string(c.entry) + "\r\n";
    // The relative path names the same file as BaseIni().
    m_hives.dir().WriteFile("data/OlmiraBase.ini", before);
    EXPECT_EQ(registry.GetPatientCounter("P"), c.read);
    // A read leaves the file byte for byte as it was.
    EXPECT_EQ(testsupport::ReadFile(BaseIni()), before);
    // Keys match without regard to case; the largest counter is not counted.
    EXPECT_EQ(c.read != 2147483647, registry.IncrementPatientCounter("p"));
    // A counter already at 2147483647 stays at that value; any other counter reads one more, e.g.
    // "-3" then reads -2.
    EXPECT_EQ(registry.GetPatientCounter("P"), c.read == 2147483647 ? c.read : c.read + 1);
    EXPECT_EQ(EntryText(testsupport::ReadFile(BaseIni()), "P"), c.afterIncrement);
  }
}

TEST_F(PatientCounters, MissingFileReadsZeroAndTheFirstIncrementCreatesIt) {
  LibRegistry& registry = Registry();
  ASSERT_FALSE(std::filesystem::exists(BaseIni()));
  // A missing file reads 0 and is not created by the read.
  EXPECT_EQ(registry.GetPatientCounter("AB12"), 0);
  EXPECT_FALSE(std::filesystem::exists(BaseIni()));
  registry.IncrementPatientCounter("AB12");
  // The first increment creates the file with the section header and CRLF line ends.
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), "[Patients]\r\nAB12=1\r\n");
}

TEST_F(PatientCounters, FirstRunMigratesTheMachineCounters) {
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "AB12", 5);
  // The migration copies only values that are 4-byte numbers; text values and wider binary values
  // are left out of the INI.
  PutText(HKEY_LOCAL_MACHINE, kPatients, "Text", "1");                                  // not a number: skipped
  Put(HKEY_LOCAL_MACHINE, kPatients, "Wide", platform::REG_BINARY, {1, 2, 3, 4, 5, 6});  // too long: skipped
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "CD34", 17);
  // The 32-bit value is written as a signed int, so 4294967295 becomes -1.
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "Max", 4294967295u);

  // The migration runs during construction; nothing else is called.
  Registry();
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), "[Patients]\r\nAB12=5\r\nCD34=17\r\nMax=-1\r\n");
  // The registry values stay.
  EXPECT_TRUE(Get(HKEY_LOCAL_MACHINE, kPatients, "AB12"));
}

TEST_F(PatientCounters, AnExistingBaseIniIsNeverFilled) {
  PutNumber(HKEY_LOCAL_MACHINE, kPatients, "AB12", 5);
  const std::string existing = "[Other]\r\nx=1\r\n";
  m_hives.dir().WriteFile("data/OlmiraBase.ini", existing);
  // The existing file has no [Patients] section, yet the machine counter AB12 is still not added
  // to it.
  Registry();
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), existing);

  // Nor later, by a direct call.
  Registry().MigratePatientsToBaseIni();
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), existing);
}

TEST_F(PatientCounters, NoMachineCountersMakeNoFile) {
  // With no machine counters the file stays absent, not even an empty [Patients] section is
  // written.
  Registry();
  EXPECT_FALSE(std::filesystem::exists(BaseIni()));
}

}  // namespace
}  // namespace settingstest

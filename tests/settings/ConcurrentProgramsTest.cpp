// Programs of the suite running at the same time, as real processes: the
// first-run copy and the patient counters.
#include <string>
#include <vector>

#include "SettingsFixture.h"

namespace settingstest {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

const std::string kProduct = kProductKey;

class ConcurrentPrograms : public SettingsTest {};

TEST_F(ConcurrentPrograms, TwoFirstRunsMakeOneCompleteCopy) {
  // A tree large enough for the two copies to overlap if nothing kept them apart.
  for (int key = 0; key < 400; ++key) {
    const std::string path = kProduct + "\\Tree\\K" + std::to_string(key);
    PutText(HKEY_LOCAL_MACHINE, path, "Name", "key " + std::to_string(key));
    PutNumber(HKEY_LOCAL_MACHINE, path, "Index", static_cast<std::uint32_t>(key));
  }
  PutNumber(HKEY_LOCAL_MACHINE, kProduct + "\\Patients", "AB12", 5);
  const Tree machine = Snapshot(HKEY_LOCAL_MACHINE, kProduct);

  const std::vector<int> codes = testsupport::RunTogether(2, [](int) {
    testsupport::TraceCapture trace;
    delete new LibRegistry("OLMIRA");
    return trace.Contains("LibRegistry::Settings copied from the machine tree\n") ? 10 : 0;
  });

  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0] + codes[1], 10) << codes[0] << " " << codes[1];
  const Tree user = Snapshot(HKEY_CURRENT_USER, kProduct);
  for (const auto& [key, values] : machine) {
    ASSERT_TRUE(user.count(key)) << key;
    for (const auto& [name, value] : values) EXPECT_EQ(user.at(key).at(name), value) << key << " " << name;
  }
  EXPECT_TRUE(Get(HKEY_CURRENT_USER, kProduct, "XP-2000"));
  EXPECT_EQ(testsupport::ReadFile(BaseIni()), "[Patients]\r\nAB12=5\r\n");
}

TEST_F(ConcurrentPrograms, ConcurrentIncrementsLoseNothing) {
  delete new LibRegistry("OLMIRA");  // the first run is over before the programs start

  const std::vector<int> codes = testsupport::RunTogether(4, [](int) {
    LibRegistry* registry = new LibRegistry("OLMIRA");
    for (int i = 0; i < 250; ++i) registry->IncrementPatientCounter("P1");
    delete registry;
    return 0;
  });

  EXPECT_EQ(codes, std::vector<int>(4, 0));
  EXPECT_EQ(Registry().GetPatientCounter("P1"), 1000);
}

}  // namespace
}  // namespace settingstest

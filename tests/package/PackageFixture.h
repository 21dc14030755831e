#pragma once
// A private installation for the package inspector's tests: own hives, an
// application folder, a data folder, captured message boxes.

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "Platform/MessageBox.h"
#include "TestSupport.h"

class PackageFixture {
 public:
  PackageFixture();
  ~PackageFixture();

  // Imports .reg text into the hives; fails the test on a malformed text.
  void Import(const std::string& regText);
  // Sets the last-write time of every key of a hive to one local moment.
  void SetAllLastWriteTimes(const std::string& hivePath, int year, int month, int day, int hour, int minute,
                            int second);
  // Creates the settings object (after the hives are filled).
  LibRegistry& Registry();

  const testsupport::PrivateHives& hives() const { return m_hives; }
  std::string appFolder() const { return (m_hives.dir().path() / "apps").string(); }
  std::string dataFolder() const { return (m_hives.dir().path() / "Records").string(); }
  // "<caption>|<text>" of every message box shown.
  const std::vector<std::string>& boxes() const { return m_boxes; }

  OlmiraPackage package;

 private:
  testsupport::FixedTimeZone m_zone;
  testsupport::PrivateHives m_hives;
  std::unique_ptr<LibRegistry> m_registry;
  std::vector<std::string> m_boxes;
  platform::MessageBoxHandler m_previousBoxes;
};

// The moment of a local date and time (the process's time zone).
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second);

// Replaces every "(dd/mm/yyyy hh:mm:ss)" by "(DATE)".
std::string MaskDates(const std::string& text);

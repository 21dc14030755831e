#pragma once
// The suite's settings registry object as the tool's start-up makes and ends
// it. The application object owns the instance for the tool's whole run.

#include <memory>

class LibRegistry;

struct SettingsRegistryDeleter {
  void operator()(LibRegistry* registry) const;
};
using SettingsRegistryPtr = std::unique_ptr<LibRegistry, SettingsRegistryDeleter>;

// Makes the process-wide instance for the product key `productName`. Empty
// when the user's registry hive cannot be used.
SettingsRegistryPtr CreateSettingsRegistry(const char* productName);

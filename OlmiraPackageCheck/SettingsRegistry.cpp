/*
 * Makes the registry through LibRegistry::CreateInstance; the deleter is defined here, where
 * LibRegistry is complete for delete.
 */
#include "SettingsRegistry.h"

#include "OlmiraLib/LibRegistry.h"

void SettingsRegistryDeleter::operator()(LibRegistry* registry) const { delete registry; }

SettingsRegistryPtr CreateSettingsRegistry(const char* productName) {
  return SettingsRegistryPtr(LibRegistry::CreateInstance(productName));
}

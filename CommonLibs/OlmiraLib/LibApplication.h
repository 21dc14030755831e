#pragma once
// The running program as the library sees it: its application name, its main
// window and its profile (the program's own settings).
//
// The profile lives in the registry store below
// HKEY_CURRENT_USER\Software\<settings key>\<application name>, one subkey per
// section; text entries are REG_SZ values, integer entries REG_DWORD values.
// The settings key of the suite is "Trabeq".
//
// Thread-safety: meant for the program's user-interface thread.

#include <functional>
#include <string>

class LibApplication {
 public:
  // Names the running program ("OlmiraPackageCheck"). Before this call the
  // name is the executable's file name without folder and extension.
  static void SetName(const std::string& name);
  static const std::string& GetName();

  // The settings key below HKEY_CURRENT_USER\Software ("Trabeq").
  static void SetRegistryKey(const std::string& key);
  // "Software\<settings key>\<application name>".
  static std::string GetProfileKeyPath();

  // Profile entries. An absent entry (or one that cannot be read) gives the default.
  static std::string GetProfileString(const char* section, const char* entry, const char* defaultText);
  static int GetProfileInt(const char* section, const char* entry, int defaultValue);
  // Return false when the entry could not be written.
  static bool WriteProfileString(const char* section, const char* entry, const char* text);
  static bool WriteProfileInt(const char* section, const char* entry, int value);

  // The program's main window, as far as the library needs it: a way to close
  // it. Programs with a window install the closer; without one, closing does nothing.
  static void SetMainWindowCloser(std::function<void()> closer);
  static void CloseMainWindow();
};

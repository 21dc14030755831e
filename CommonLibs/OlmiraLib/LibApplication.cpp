/*
 * Keeps the program's name, settings key and main-window closer in one function-local state object
 * that every static member of LibApplication shares. Profile reads and writes map onto values
 * under HKEY_CURRENT_USER. Each profile call rebuilds the key path from the current name and
 * settings key, so a later SetName or SetRegistryKey redirects every later call. Each call opens
 * (or, for writes, creates) the section key, does one value operation and closes the key again.
 */
#include "LibApplication.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/FileSystem.h"
#include "Platform/Registry.h"

namespace {

struct ApplicationState {
  std::string name;
  std::string registryKey = "Trabeq";
  // Empty until SetMainWindowCloser installs one; CloseMainWindow tests it before calling.
  std::function<void()> closer;
};

// A function-local static is built on first use, so callers in other files never see it
// unconstructed, whatever the order of static initialisation.
ApplicationState& State() {
  static ApplicationState state;
  return state;
}

// Strips the folder, then the last extension: "/opt/x/tool.v2.bin" gives "tool.v2". The dot > 0
// test keeps a name that begins with its only point whole, so ".tool" stays ".tool".
std::string ExecutableBaseName() {
  std::string path = platform::GetModuleFileName();
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > 0) path.erase(dot);
  return path;
}

std::string SectionPath(const char* section) {
  // A null section gives the profile key path followed by a lone backslash.
  return LibApplication::GetProfileKeyPath() + "\\" + (section != nullptr ? section : "");
}

// Reads one value of the section key into `data`; false when absent or unreadable.
bool ReadEntry(const char* section, const char* entry, std::uint32_t* type, std::string* data) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, SectionPath(section).c_str(), platform::KEY_READ,
                             &key) != platform::ERROR_SUCCESS) {
    return false;
  }
  // First query passes no buffer, only to learn the value's size in bytes.
  std::uint32_t size = 0;
  bool ok = platform::RegQueryValueEx(key, entry, type, nullptr, &size) == platform::ERROR_SUCCESS;
  if (ok) {
    data->assign(size, '\0');
    ok = platform::RegQueryValueEx(key, entry, type, reinterpret_cast<std::uint8_t*>(data->data()), &size) ==
         platform::ERROR_SUCCESS;
    // Trims the buffer to the size the second query reports it filled.
    data->resize(size);
  }
  platform::RegCloseKey(key);
  return ok;
}

bool WriteEntry(const char* section, const char* entry, std::uint32_t type, const void* data, std::uint32_t size) {
  platform::HKEY key = nullptr;
  // RegCreateKeyEx creates a missing section key, so a write needs no earlier read.
  if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, SectionPath(section).c_str(), nullptr,
                               platform::KEY_ALL_ACCESS, &key) != platform::ERROR_SUCCESS) {
    return false;
  }
  const bool ok = platform::RegSetValueEx(key, entry, type, static_cast<const std::uint8_t*>(data), size) ==
                  platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return ok;
}

}  // namespace

void LibApplication::SetName(const std::string& name) { State().name = name; }

const std::string& LibApplication::GetName() {
  ApplicationState& state = State();
  // The name is filled from the executable only while it is empty, and the result is kept.
  if (state.name.empty()) state.name = ExecutableBaseName();
  return state.name;
}

void LibApplication::SetRegistryKey(const std::string& key) { State().registryKey = key; }

std::string LibApplication::GetProfileKeyPath() {
  return "Software\\" + State().registryKey + "\\" + GetName();
}

std::string LibApplication::GetProfileString(const char* section, const char* entry, const char* defaultText) {
  std::uint32_t type = 0;
  std::string data;
  // A value of any other type, such as a REG_DWORD, gives the default, like an absent one.
  if (!ReadEntry(section, entry, &type, &data) ||
      (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) {
    return defaultText != nullptr ? defaultText : "";
  }
  // Stored text counts its terminating zero (WriteProfileString writes strlen + 1 bytes), so "abc"
  // comes back as 4 bytes and is cut to 3 here.
  const std::size_t zero = data.find('\0');
  if (zero != std::string::npos) data.resize(zero);
  return data;
}

int LibApplication::GetProfileInt(const char* section, const char* entry, int defaultValue) {
  std::uint32_t type = 0;
  std::string data;
  if (!ReadEntry(section, entry, &type, &data)) return defaultValue;
  // Only a 4-byte DWORD is taken; memcpy reads it without needing any alignment of the string
  // buffer.
  if (type == platform::REG_DWORD && data.size() == 4) {
    std::int32_t value = 0;
    std::memcpy(&value, data.data(), 4);
    return value;
  }
  if (type == platform::REG_SZ) {
    // A text entry counts as its leading decimal number, held to the int range.
    const long long number = std::strtoll(data.c_str(), nullptr, 10);
    // "42px" gives 42, "px" gives 0, and "5000000000" clamps to the int maximum.
    if (number > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (number < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(number);
  }
  // Any other type (binary data, a DWORD of another size) gives the default.
  return defaultValue;
}

bool LibApplication::WriteProfileString(const char* section, const char* entry, const char* text) {
  const char* value = text != nullptr ? text : "";
  // The size counts the terminating zero that GetProfileString later cuts off.
  return WriteEntry(section, entry, platform::REG_SZ, value, static_cast<std::uint32_t>(std::strlen(value) + 1));
}

bool LibApplication::WriteProfileInt(const char* section, const char* entry, int value) {
  const std::int32_t number = value;
  return WriteEntry(section, entry, platform::REG_DWORD, &number, 4);
}

void LibApplication::SetMainWindowCloser(std::function<void()> closer) { State().closer = std::move(closer); }

void LibApplication::CloseMainWindow() {
  if (State().closer) State().closer();
}

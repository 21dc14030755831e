#pragma once
// A depth-first walk over one registry subtree that hands each key and value
// to a visitor as it reaches them: the registry sections of the package
// report are one visitor, and any other form of the same data can be another.
//
// Order: a key, its values in the store's order, then each subkey with its
// whole subtree before the next sibling (pre-order). Children are opened from
// their parent's handle; the walk holds one handle and one name per level of
// the path it is on and nothing else, so its memory does not grow with the
// tree. Run it inside platform::RegReadSnapshot to see one state of the hive.
//
// What is left out, each with a debug-trace line: a key that cannot be
// opened ("Cannot open key '<path>'"), and a key whose full path a path
// object could not hold whole ("Key path too long '<path>'", more than 259
// characters), each with its subtree; a path is never cut into another
// key's name.
//
// Thread-safety: a walk belongs to its thread; the visitor is called on it.

#include <cstdint>
#include <ctime>
#include <string>

#include "Platform/Registry.h"

// One value as the walk read it. Name and data come in fixed buffers that are
// cleared before each read: the name holds at most 255 characters and its
// zero, the data kDataCapacity bytes with zeros past `dataLength`. A value
// whose name or data does not fit is not read (OnUnreadableValue).
struct RegistryValueView {
  static constexpr std::uint32_t kNameCapacity = 256;
  static constexpr std::uint32_t kDataCapacity = 256;

  const char* name = nullptr;
  std::uint32_t type = platform::REG_NONE;
  const std::uint8_t* data = nullptr;
  std::uint32_t dataLength = 0;
};

class RegistryVisitor {
 public:
  virtual ~RegistryVisitor() = default;
  // A key was reached. `lastWrite` is its last-write time in local time, or
  // null when the key's information could not be read (a trace line says
  // so); then none of its values follow, but its subkeys do.
  virtual void OnKey(const std::string& path, const std::tm* lastWrite) = 0;
  // The value at `index` of the key last reached. The view is valid during the call.
  virtual void OnValue(const std::string& keyPath, std::uint32_t index, const RegistryValueView& value) = 0;
  // The value at `index` of the key last reached could not be read.
  virtual void OnUnreadableValue(const std::string& keyPath, std::uint32_t index) = 0;
};

// Walks the key `keyPath` below `root` and everything below it.
void WalkRegistryTree(platform::HKEY root, const char* keyPath, RegistryVisitor& visitor);

// What the machine-readable forms of the report need beside the text's view.
struct RegistryWalkOptions {
  // Each value is read whole, whatever its size: the view's data then points
  // at a buffer of exactly `dataLength` bytes that grows to the largest value
  // met (no zeros promised past it). The name stays in its fixed buffer.
  bool wholeValues = false;
  // `lastWrite` is given in UTC instead of local time.
  bool utcTimes = false;
};
void WalkRegistryTree(platform::HKEY root, const char* keyPath, RegistryVisitor& visitor,
                      const RegistryWalkOptions& options);

// Reading keys from the registry store and exporting them as .reg text.
#include "olmira-reg/RegImportExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Platform/Trace.h"
#include "olmira-reg/RegFileReader.h"
#include "olmira-reg/RegFileWriter.h"
#include "olmira-reg/RegStoreAccess.h"

namespace regfile {
namespace {

using platform::ERROR_SUCCESS;
using platform::HKEY;
using platform::LSTATUS;

// Opens `path` below the root; the root itself for an empty path.
LSTATUS OpenForReading(const RegKeyName& key, KeyHandle* handle) {
  // A read-only open suffices, because every caller here only lists keys and values.
  return platform::RegOpenKeyEx(RootHandle(key.root), key.path.c_str(), platform::KEY_READ, handle->out());
}

// Enumerates values by index from 0 until ERROR_NO_MORE_ITEMS. The data buffer starts at 256 bytes
// and is kept for all values; on ERROR_MORE_DATA the same index is asked again with a larger
// buffer.
LSTATUS ReadValues(HKEY key, std::vector<RegValue>* values) {
  std::vector<std::uint8_t> data(256);
  char name[platform::kMaxName + 1];
  for (std::uint32_t index = 0;;) {
    // Both lengths are in-out and the call overwrites them, so each is reset to the full buffer
    // before every call.
    std::uint32_t nameLength = sizeof name;
    std::uint32_t type = 0;
    auto size = static_cast<std::uint32_t>(data.size());
    const LSTATUS status = platform::RegEnumValue(key, index, name, &nameLength, &type, data.data(), &size);
    if (status == platform::ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status == platform::ERROR_MORE_DATA) {
      // The name always fits, so the data did not: grow to the size asked
      // for, or at least double.
      if (data.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return status;
      // Example: a 256-byte buffer and a 1000-byte value grow to 1000, while a 300-byte value
      // grows to 512.
      data.resize(std::max<std::size_t>(size, data.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    // Only the `size` bytes the call reported are copied, not the whole buffer.
    values->push_back(RegValue{std::string(name, nameLength), type,
                               std::vector<std::uint8_t>(data.begin(), data.begin() + size)});
    // The index advances only after a value was stored, so a retry reads the same value.
    ++index;
  }
}

LSTATUS ReadSubkeyNames(HKEY key, std::vector<std::string>* names) {
  char name[platform::kMaxName + 1];
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t nameLength = sizeof name;
    // Only the names are asked for; class and write time are not needed.
    const LSTATUS status = platform::RegEnumKeyEx(key, index, name, &nameLength, nullptr, nullptr, nullptr);
    if (status == platform::ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names->emplace_back(name, nameLength);
  }
}

// An empty parent path is the root itself: ("", "Software") gives "Software", ("Software", "X")
// gives "Software\X".
std::string ChildPath(const std::string& parent, const std::string& child) {
  return parent.empty() ? child : parent + '\\' + child;
}

// Depth first, parent before children, so each key's block comes before its subkeys' blocks and an
// import creates them in order. All subkey names are listed before descending, and each child
// opens relative to its parent's handle. The first failure stops the walk; blocks already added
// stay in *blocks.
bool ReadTreeBelow(HKEY handle, const RegKeyName& name, std::vector<RegKeyBlock>* blocks, std::string* error) {
  RegKeyBlock block{name, {}};
  std::vector<std::string> subkeys;
  LSTATUS status = ReadValues(handle, &block.values);
  if (status == ERROR_SUCCESS) status = ReadSubkeyNames(handle, &subkeys);
  if (status != ERROR_SUCCESS) {
    if (error != nullptr) *error = "cannot read key '" + FormatKeyName(name) + "': " + Explain(name.root, status);
    return false;
  }
  blocks->push_back(std::move(block));
  for (const std::string& subkey : subkeys) {
    const RegKeyName childName{name.root, ChildPath(name.path, subkey)};
    KeyHandle child;
    status = platform::RegOpenKeyEx(handle, subkey.c_str(), platform::KEY_READ, child.out());
    if (status != ERROR_SUCCESS) {
      if (error != nullptr) {
        *error = "cannot open key '" + FormatKeyName(childName) + "': " + Explain(name.root, status);
      }
      return false;
    }
    if (!ReadTreeBelow(child.get(), childName, blocks, error)) return false;
  }
  return true;
}

}  // namespace

// Any root other than kLocalMachine maps to the current user hive.
HKEY RootHandle(RegRoot root) {
  return root == RegRoot::kLocalMachine ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
}

// Only the two hive handles are recognized; any other handle returns false and leaves *root
// unchanged.
bool RootOf(HKEY handle, RegRoot* root) {
  if (handle == platform::HKEY_LOCAL_MACHINE) {
    *root = RegRoot::kLocalMachine;
  } else if (handle == platform::HKEY_CURRENT_USER) {
    *root = RegRoot::kCurrentUser;
  } else {
    return false;
  }
  return true;
}

std::string DescribeStatus(LSTATUS status) {
  switch (status) {
    case platform::ERROR_SUCCESS: return "success";
    case platform::ERROR_FILE_NOT_FOUND: return "not found";
    case platform::ERROR_ACCESS_DENIED: return "access denied";
    case platform::ERROR_INVALID_HANDLE: return "invalid handle";
    case platform::ERROR_INVALID_PARAMETER: return "invalid name or data";
    case platform::ERROR_MORE_DATA: return "data too large";
    case platform::ERROR_NO_MORE_ITEMS: return "no more items";
    case platform::ERROR_KEY_HAS_CHILDREN: return "the key has subkeys";
    case platform::ERROR_BADDB: return "the hive is damaged or not a hive";
    case platform::ERROR_CANTOPEN: return "the hive cannot be opened";
    case platform::ERROR_BUSY: return "the hive is busy (another program kept it locked)";
    case platform::ERROR_KEY_DELETED: return "the key was deleted meanwhile";
    case platform::ERROR_DISK_FULL: return "the disk is full";
    // Unlisted statuses fall back to their number, e.g. "error 5".
    default: return "error " + std::to_string(status);
  }
}

std::string Explain(RegRoot root, LSTATUS status) {
  std::string text = DescribeStatus(status);
  // Only for an unopenable or damaged hive is the hive checked for a more detailed reason, added
  // only when the check fails and names a problem.
  if (status == platform::ERROR_CANTOPEN || status == platform::ERROR_BADDB) {
    std::string problem;
    if (platform::RegCheckHive(RootHandle(root), &problem) != ERROR_SUCCESS && !problem.empty()) {
      text += " (" + problem + ")";
    }
  }
  return text;
}

std::string Located(std::string_view sourceName, int line) {
  // An empty source name gives no prefix; a line of 0 or less omits the number: "a.reg:3: " versus
  // "a.reg: ".
  if (sourceName.empty()) return {};
  return std::string(sourceName) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

// Reads a single level: the key's values and its direct subkey names. The outputs are cleared only
// after the key opens, so a failed open leaves them untouched, while a later failure can leave
// them partly filled.
bool ReadRegKey(const RegKeyName& key, RegKeyBlock* block, std::vector<std::string>* subkeys, std::string* error) {
  KeyHandle handle;
  LSTATUS status = OpenForReading(key, &handle);
  if (status == ERROR_SUCCESS) {
    block->key = key;
    block->values.clear();
    subkeys->clear();
    status = ReadValues(handle.get(), &block->values);
    if (status == ERROR_SUCCESS) status = ReadSubkeyNames(handle.get(), subkeys);
  }
  if (status != ERROR_SUCCESS) {
    if (error != nullptr) *error = "cannot read key '" + FormatKeyName(key) + "': " + Explain(key.root, status);
    return false;
  }
  return true;
}

bool ReadRegTree(const RegKeyName& key, std::vector<RegKeyBlock>* blocks, std::string* error) {
  // *blocks is cleared even when the key then fails to open.
  blocks->clear();
  KeyHandle handle;
  const LSTATUS status = OpenForReading(key, &handle);
  if (status != ERROR_SUCCESS) {
    if (error != nullptr) *error = "cannot open key '" + FormatKeyName(key) + "': " + Explain(key.root, status);
    return false;
  }
  return ReadTreeBelow(handle.get(), key, blocks, error);
}

bool ExportRegKey(HKEY root, const std::string& path, std::string* text, std::string* error) {
  RegKeyName key;
  if (!RootOf(root, &key.root)) {
    if (error != nullptr) *error = "not a root key";
    return false;
  }
  // The path in the same form the file will name it.
  if (!ParseKeyName(std::string(RootName(key.root)) + "\\" + path, &key)) return false;
  std::vector<RegKeyBlock> blocks;
  // The text is written only after the whole tree was read.
  return ReadRegTree(key, &blocks, error) && WriteRegFile(blocks, text, error);
}

bool ExportRegKeyToFile(const RegKeyName& key, const std::string& filePath, std::string* error) {
  std::vector<RegKeyBlock> blocks;
  std::string text;
  // The tree is read and formatted before the file is opened, so a read failure never truncates an
  // existing file.
  if (!ReadRegTree(key, &blocks, error) || !WriteRegFile(blocks, &text, error)) return false;
  std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error != nullptr) *error = "cannot write '" + filePath + "': " + std::strerror(errno);
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the check makes a failed final flush count as a write failure.
  out.close();
  if (!out) {
    if (error != nullptr) *error = "cannot write '" + filePath + "'";
    return false;
  }
  return true;
}

}  // namespace regfile

// The glue between .reg files and the registry store.
#include "olmira-reg/RegImportExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Platform/Trace.h"
#include "olmira-reg/RegFileReader.h"
#include "olmira-reg/RegFileWriter.h"

namespace regfile {
namespace {

using platform::ERROR_SUCCESS;
using platform::HKEY;
using platform::LSTATUS;

// The cause of a failure, with the hive's own explanation when the hive
// itself is the problem.
std::string Explain(RegRoot root, LSTATUS status) {
  std::string text = DescribeStatus(status);
  if (status == platform::ERROR_CANTOPEN || status == platform::ERROR_BADDB) {
    std::string problem;
    if (platform::RegCheckHive(RootHandle(root), &problem) != ERROR_SUCCESS && !problem.empty()) {
      text += " (" + problem + ")";
    }
  }
  return text;
}

// "file:line: ", "file: " without a line, nothing without a file.
std::string Located(std::string_view sourceName, int line) {
  if (sourceName.empty()) return {};
  return std::string(sourceName) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

// Closes a handle when it goes out of scope.
class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() { Reset(); }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY get() const { return m_key; }
  HKEY* out() {
    Reset();
    return &m_key;
  }
  void Reset() {
    if (m_key != nullptr) platform::RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  HKEY m_key = nullptr;
};

// Opens `path` below the root; the root itself for an empty path.
LSTATUS OpenForReading(const RegKeyName& key, KeyHandle* handle) {
  return platform::RegOpenKeyEx(RootHandle(key.root), key.path.c_str(), platform::KEY_READ, handle->out());
}

LSTATUS ReadValues(HKEY key, std::vector<RegValue>* values) {
  std::vector<std::uint8_t> data(256);
  char name[platform::kMaxName + 1];
  for (std::uint32_t index = 0;;) {
    std::uint32_t nameLength = sizeof name;
    std::uint32_t type = 0;
    auto size = static_cast<std::uint32_t>(data.size());
    const LSTATUS status = platform::RegEnumValue(key, index, name, &nameLength, &type, data.data(), &size);
    if (status == platform::ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status == platform::ERROR_MORE_DATA) {
      // The name always fits, so the data did not: grow to the size asked
      // for, or at least double.
      if (data.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return status;
      data.resize(std::max<std::size_t>(size, data.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    values->push_back(RegValue{std::string(name, nameLength), type,
                               std::vector<std::uint8_t>(data.begin(), data.begin() + size)});
    ++index;
  }
}

LSTATUS ReadSubkeyNames(HKEY key, std::vector<std::string>* names) {
  char name[platform::kMaxName + 1];
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t nameLength = sizeof name;
    const LSTATUS status = platform::RegEnumKeyEx(key, index, name, &nameLength, nullptr, nullptr, nullptr);
    if (status == platform::ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names->emplace_back(name, nameLength);
  }
}

std::string ChildPath(const std::string& parent, const std::string& child) {
  return parent.empty() ? child : parent + '\\' + child;
}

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

// Applies one root's operations in order. On failure *failure says which
// line failed and why.
LSTATUS ApplyToRoot(const std::vector<const RegOperation*>& operations, std::string_view sourceName,
                    std::string* failure) {
  KeyHandle current;
  for (const RegOperation* operation : operations) {
    const HKEY root = RootHandle(operation->key.root);
    LSTATUS status = ERROR_SUCCESS;
    const char* action = "";
    switch (operation->kind) {
      case RegOperation::Kind::kCreateKey:
        action = "cannot create key";
        // .reg files carry no key class: new keys get an empty one.
        status = platform::RegCreateKeyEx(root, operation->key.path.c_str(), "", platform::KEY_ALL_ACCESS,
                                          current.out());
        break;
      case RegOperation::Kind::kDeleteKey:
        action = "cannot delete key";
        current.Reset();
        status = platform::RegDeleteTree(root, operation->key.path.c_str());
        if (status == platform::ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        break;
      case RegOperation::Kind::kSetValue: {
        OLMIRA_ASSERT(current.get() != nullptr);
        action = "cannot set value";
        const std::vector<std::uint8_t>& data = operation->value.data;
        if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
          status = platform::ERROR_INVALID_PARAMETER;
          break;
        }
        status = platform::RegSetValueEx(current.get(), operation->value.name.c_str(), operation->value.type,
                                         data.data(), static_cast<std::uint32_t>(data.size()));
        break;
      }
      case RegOperation::Kind::kDeleteValue:
        OLMIRA_ASSERT(current.get() != nullptr);
        action = "cannot delete value";
        status = platform::RegDeleteValue(current.get(), operation->value.name.c_str());
        if (status == platform::ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        break;
    }
    if (status != ERROR_SUCCESS) {
      std::string what = action;
      what += " '" + FormatKeyName(operation->key) + "'";
      if (operation->kind == RegOperation::Kind::kSetValue || operation->kind == RegOperation::Kind::kDeleteValue) {
        what = std::string(action) + " '" + operation->value.name + "' in '" + FormatKeyName(operation->key) + "'";
      }
      *failure = Located(sourceName, operation->line) + what + ": " + Explain(operation->key.root, status);
      return status;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

HKEY RootHandle(RegRoot root) {
  return root == RegRoot::kLocalMachine ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
}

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
    default: return "error " + std::to_string(status);
  }
}

bool ImportRegFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    if (error != nullptr) *error = "cannot read '" + path + "'";
    return false;
  }
  return ImportRegText(bytes, path, error);
}

bool ImportRegText(std::string_view bytes, std::string_view sourceName, std::string* error) {
  std::vector<RegOperation> operations;
  RegFileError parseError;
  if (!ParseRegFile(bytes, &operations, &parseError)) {
    if (error != nullptr) {
      *error = std::string(sourceName) + ":" + std::to_string(parseError.line) + ": " + parseError.reason;
    }
    return false;
  }
  return ApplyRegOperations(operations, sourceName, error);
}

bool ApplyRegOperations(const std::vector<RegOperation>& operations, std::string_view sourceName,
                        std::string* error) {
  // The two hives are separate databases: each root's operations keep their
  // file order, and nothing orders them across roots.
  std::vector<const RegOperation*> machine, user;
  for (const RegOperation& operation : operations) {
    (operation.key.root == RegRoot::kLocalMachine ? machine : user).push_back(&operation);
  }

  std::string failure;
  const auto applyUser = [&]() -> LSTATUS {
    if (user.empty()) return ERROR_SUCCESS;
    const LSTATUS status = platform::RegTransaction(
        platform::HKEY_CURRENT_USER, [&] { return ApplyToRoot(user, sourceName, &failure); });
    if (status != ERROR_SUCCESS && failure.empty()) {
      failure = Located(sourceName, 0) + "cannot write " + RootName(RegRoot::kCurrentUser) + ": " +
                Explain(RegRoot::kCurrentUser, status);
    }
    return status;
  };
  LSTATUS status;
  if (machine.empty()) {
    status = applyUser();
  } else {
    status = platform::RegTransaction(platform::HKEY_LOCAL_MACHINE, [&] {
      const LSTATUS machineStatus = ApplyToRoot(machine, sourceName, &failure);
      return machineStatus != ERROR_SUCCESS ? machineStatus : applyUser();
    });
    if (status != ERROR_SUCCESS && failure.empty()) {
      failure = Located(sourceName, 0) + "cannot write " + RootName(RegRoot::kLocalMachine) + ": " +
                Explain(RegRoot::kLocalMachine, status);
    }
  }
  if (status != ERROR_SUCCESS) {
    OLMIRA_TRACE("Import of '%.*s' failed: %s\n", static_cast<int>(sourceName.size()), sourceName.data(),
                 failure.c_str());
    if (error != nullptr) *error = failure;
    return false;
  }
  return true;
}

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
  return ReadRegTree(key, &blocks, error) && WriteRegFile(blocks, text, error);
}

bool ExportRegKeyToFile(const RegKeyName& key, const std::string& filePath, std::string* error) {
  std::vector<RegKeyBlock> blocks;
  std::string text;
  if (!ReadRegTree(key, &blocks, error) || !WriteRegFile(blocks, &text, error)) return false;
  std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error != nullptr) *error = "cannot write '" + filePath + "': " + std::strerror(errno);
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    if (error != nullptr) *error = "cannot write '" + filePath + "'";
    return false;
  }
  return true;
}

}  // namespace regfile

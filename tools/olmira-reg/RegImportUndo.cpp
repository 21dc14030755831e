// The undo notes of an import: what each operation changed, and putting it back.
#include "olmira-reg/RegImportUndo.h"

#include <string_view>

#include "olmira-reg/RegImportExport.h"
#include "olmira-reg/RegStoreAccess.h"

namespace regfile {
namespace {

using platform::ERROR_FILE_NOT_FOUND;
using platform::ERROR_SUCCESS;
using platform::LSTATUS;

// Names compare without regard to ASCII case, as the store compares them.
std::string Folded(std::string_view path) {
  std::string folded(path);
  for (char& c : folded) {
    // Only ASCII 'A' to 'Z' are lowered and every other byte passes through unchanged, so "Soft\X"
    // and "SOFT\x" fold to the same m_createdKeys entry.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

LSTATUS Open(const RegKeyName& key, std::uint32_t access, KeyHandle* handle) {
  return platform::RegOpenKeyEx(RootHandle(key.root), key.path.c_str(), access, handle->out());
}

// The value's type and bytes; ERROR_FILE_NOT_FOUND when the key or the value is missing.
LSTATUS ReadValue(const RegKeyName& key, const std::string& name, RegValue* value) {
  KeyHandle handle;
  if (const LSTATUS status = Open(key, platform::KEY_QUERY_VALUE, &handle)) return status;
  std::uint32_t size = 0;
  LSTATUS status = platform::RegQueryValueEx(handle.get(), name.c_str(), &value->type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  value->name = name;
  value->data.resize(size);
  status = platform::RegQueryValueEx(handle.get(), name.c_str(), &value->type, value->data.data(), &size);
  value->data.resize(size);
  return status;
}

LSTATUS SetValue(platform::HKEY key, const RegValue& value) {
  return platform::RegSetValueEx(key, value.name.c_str(), value.type, value.data.data(),
                                 static_cast<std::uint32_t>(value.data.size()));
}

LSTATUS Create(const RegKeyName& key, KeyHandle* handle) {
  return platform::RegCreateKeyEx(RootHandle(key.root), key.path.c_str(), "", platform::KEY_ALL_ACCESS,
                                  handle->out());
}

LSTATUS DeleteTree(const RegKeyName& key) {
  const LSTATUS status = platform::RegDeleteTree(RootHandle(key.root), key.path.c_str());
  // A key that is already gone counts as deleted, so undoing a removal that later steps already
  // made still succeeds.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

bool ImportUndo::UnderCreatedKey(const std::string& path) const {
  if (m_createdKeys.empty()) return false;
  const std::string folded = Folded(path);
  // Each ancestor is checked, then the path itself, because substr(0, npos) is the whole path. For
  // "a\b\c" the checks are "a", then "a\b", then "a\b\c", and only then false.
  for (std::size_t end = folded.find('\\'); ; end = folded.find('\\', end + 1)) {
    if (m_createdKeys.count(folded.substr(0, end)) != 0) return true;
    if (end == std::string::npos) return false;
  }
}

LSTATUS ImportUndo::Record(const RegOperation& operation) {
  // Whatever lies under a key this import created is taken back with that key, so no step is noted
  // for it.
  if (UnderCreatedKey(operation.key.path)) return ERROR_SUCCESS;
  switch (operation.kind) {
    case RegOperation::Kind::kCreateKey: return RecordCreate(operation.key);
    case RegOperation::Kind::kDeleteKey: return RecordDelete(operation.key);
    case RegOperation::Kind::kSetValue:
    case RegOperation::Kind::kDeleteValue: return RecordValue(operation.key, operation.value.name);
  }
  return ERROR_SUCCESS;
}

LSTATUS ImportUndo::RecordCreate(const RegKeyName& key) {
  // The highest level of the path that does not exist yet, if any.
  for (std::size_t end = key.path.find('\\'); ; end = key.path.find('\\', end + 1)) {
    const RegKeyName level{key.root, key.path.substr(0, end)};
    KeyHandle handle;
    const LSTATUS status = Open(level, platform::KEY_QUERY_VALUE, &handle);
    if (status == ERROR_FILE_NOT_FOUND) {
      // Only the highest missing level is noted. Deleting it removes the deeper levels the same
      // operation creates, and UnderCreatedKey then skips later operations under it.
      m_createdKeys.insert(Folded(level.path));
      m_steps.push_back(Step{Step::Kind::kRemoveCreatedKey, level, {}, {}});
      return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) return status;
    if (end == std::string::npos) return ERROR_SUCCESS;
  }
}

LSTATUS ImportUndo::RecordValue(const RegKeyName& key, const std::string& name) {
  Step step{Step::Kind::kRestoreValue, key, {}, {}};
  const LSTATUS status = ReadValue(key, name, &step.value);
  // A missing value becomes a step that deletes it again. Any other read failure is returned with
  // no step noted.
  if (status == ERROR_FILE_NOT_FOUND) {
    step.kind = Step::Kind::kRemoveValue;
    step.value = RegValue{name, 0, {}};
  } else if (status != ERROR_SUCCESS) {
    return status;
  }
  m_steps.push_back(std::move(step));
  return ERROR_SUCCESS;
}

LSTATUS ImportUndo::RecordDelete(const RegKeyName& key) {
  Step step{Step::Kind::kRestoreTree, key, {}, {}};
  KeyHandle handle;
  const LSTATUS status = Open(key, platform::KEY_READ, &handle);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing to delete, nothing to put back
  if (status != ERROR_SUCCESS) return status;
  // A key that opens but whose subtree cannot be read is reported as ERROR_BADDB, and no step is
  // kept.
  if (!ReadRegTree(key, &step.tree, nullptr)) return platform::ERROR_BADDB;
  m_steps.push_back(std::move(step));
  return ERROR_SUCCESS;
}

LSTATUS ImportUndo::Undo() const {
  // Newest first matters. Suppose value V is set from 1 to 2, and then key K holding it is
  // deleted. The tree step puts back V=2, and the older value step then restores V=1. Forward
  // order would end with V=2.
  for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
    // On a failure, the steps newer than the failing one are already taken back and the older ones
    // are not.
    if (const LSTATUS status = UndoStep(*step)) return status;
  }
  return ERROR_SUCCESS;
}

LSTATUS ImportUndo::UndoStep(const Step& step) {
  switch (step.kind) {
    case Step::Kind::kRemoveCreatedKey: return DeleteTree(step.key);
    case Step::Kind::kRemoveValue: {
      KeyHandle handle;
      LSTATUS status = Open(step.key, platform::KEY_SET_VALUE, &handle);
      if (status == ERROR_SUCCESS) status = platform::RegDeleteValue(handle.get(), step.value.name.c_str());
      // A missing key makes Open report ERROR_FILE_NOT_FOUND, and so does a missing value. Both
      // count as removed.
      return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    case Step::Kind::kRestoreValue: {
      KeyHandle handle;
      // Create rather than Open, so the old value comes back even where its key no longer exists.
      LSTATUS status = Create(step.key, &handle);
      if (status == ERROR_SUCCESS) status = SetValue(handle.get(), step.value);
      return status;
    }
    case Step::Kind::kRestoreTree: {
      // The current subtree is dropped first, so keys and values the import added below it do not
      // survive. The pre-order blocks then create each parent before its children.
      if (const LSTATUS status = DeleteTree(step.key)) return status;
      for (const RegKeyBlock& block : step.tree) {
        KeyHandle handle;
        if (const LSTATUS status = Create(block.key, &handle)) return status;
        for (const RegValue& value : block.values) {
          if (const LSTATUS status = SetValue(handle.get(), value)) return status;
        }
      }
      return ERROR_SUCCESS;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace regfile

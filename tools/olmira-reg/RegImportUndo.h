#pragma once
// What an import changed in one hive, kept so that the changes can be taken
// back after that hive has committed: when an import touches both hives, the
// first hive's commit is final before the second one's, and a failing second
// commit must not leave the first hive holding half of the file.
//
// Before each operation is applied, Record notes what it is about to change:
// a key it creates (the highest level that did not exist), a value's old
// content or absence, a subtree it deletes. What lies below a key the import
// created needs no note: taking that key away takes it all back. Undo then
// puts everything back, newest first. Key classes and last-write times are
// not restored.
//
// Internal to olmira_regfile.

#include <set>
#include <string>
#include <vector>

#include "Platform/Registry.h"
#include "olmira-reg/RegModel.h"

namespace regfile {

class ImportUndo {
 public:
  // Notes what `operation` (on this hive's root) is about to change. Runs
  // inside the import's transaction, before the operation.
  platform::LSTATUS Record(const RegOperation& operation);

  // Takes back every recorded change, newest first. The caller runs it in a
  // transaction of its own on the hive.
  platform::LSTATUS Undo() const;

 private:
  struct Step {
    enum class Kind { kRemoveCreatedKey, kRemoveValue, kRestoreValue, kRestoreTree };
    Kind kind = Kind::kRemoveCreatedKey;
    RegKeyName key;
    RegValue value;                  // kRemoveValue: the name; kRestoreValue: the old value
    std::vector<RegKeyBlock> tree;   // kRestoreTree: the deleted subtree, pre-order
  };

  bool UnderCreatedKey(const std::string& path) const;
  platform::LSTATUS RecordCreate(const RegKeyName& key);
  platform::LSTATUS RecordValue(const RegKeyName& key, const std::string& name);
  platform::LSTATUS RecordDelete(const RegKeyName& key);
  static platform::LSTATUS UndoStep(const Step& step);

  std::vector<Step> m_steps;
  std::set<std::string> m_createdKeys;  // paths (ASCII lower case) of keys the import created
};

}  // namespace regfile

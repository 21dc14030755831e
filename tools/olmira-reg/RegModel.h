#pragma once
// What a .reg file says, as plain data: the operations an import carries out
// (the reader's output) and the key blocks an export writes (the writer's
// input). Nothing here touches the registry store.
//
// Text is 8-bit; names and data are carried as the bytes they are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regfile {

// The two roots of the store.
enum class RegRoot { kLocalMachine, kCurrentUser };

// A key named by its root and the path below it. The path has no leading,
// trailing or doubled '\'; an empty path names the root itself.
struct RegKeyName {
  RegRoot root = RegRoot::kLocalMachine;
  std::string path;
  friend bool operator==(const RegKeyName&, const RegKeyName&) = default;
};

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* RootName(RegRoot root);

// Reads a full key name: "HKLM\...", "HKCU\...", "HKEY_LOCAL_MACHINE\...",
// "HKEY_CURRENT_USER\..." (root names in any case), or a root alone. A
// trailing '\' is ignored and a doubled '\' acts as one, as in the store.
// Returns false (and leaves *name alone) when the root is not one of these.
bool ParseKeyName(std::string_view text, RegKeyName* name);

// The full name, with the root's long name: "HKEY_CURRENT_USER\Software\X".
std::string FormatKeyName(const RegKeyName& name);

// Whether a key path below a root (or one value name) fits the store's
// limits: a whole path of at most 260 characters, names of at most 255.
bool IsKeyPathWithinLimits(std::string_view path);
bool IsNameWithinLimits(std::string_view name);

// One value: its name (empty: the key's default value), type and raw bytes.
struct RegValue {
  std::string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

// One step of an import, in file order.
struct RegOperation {
  enum class Kind {
    kCreateKey,    // [KEY]: open the key, creating missing levels; the values that follow go there
    kDeleteKey,    // [-KEY]: delete the key and everything below it (missing is fine)
    kSetValue,     // "name"=data: create or replace `value` in `key`
    kDeleteValue,  // "name"=-: delete the value named value.name in `key` (missing is fine)
  };
  Kind kind = Kind::kCreateKey;
  RegKeyName key;
  RegValue value;  // kSetValue: the value; kDeleteValue: only the name counts
  int line = 0;    // where the operation starts in its file (1-based)
  friend bool operator==(const RegOperation&, const RegOperation&) = default;
};

// One [KEY] block of an export: the key and its values in store order.
struct RegKeyBlock {
  RegKeyName key;
  std::vector<RegValue> values;
  friend bool operator==(const RegKeyBlock&, const RegKeyBlock&) = default;
};

// Why a file was refused: the line (1-based) and a short reason such as
// "unterminated string".
struct RegFileError {
  int line = 0;
  std::string reason;
};

}  // namespace regfile

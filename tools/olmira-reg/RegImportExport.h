#pragma once
// .reg files against the registry store: import a file into the hives, read
// a key's subtree, export it as .reg text.
//
// The hives are those the store opens (OLMIRA_MACHINE_HIVE, OLMIRA_USER_HIVE).
//
// Thread-safety: as the store's functions; an import holds a write
// transaction on each hive it touches until it is done.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Registry.h"
#include "olmira-reg/RegModel.h"

namespace regfile {

// The store's root handle for a root, and back. RootOf returns false for a
// handle that is not one of the two roots.
platform::HKEY RootHandle(RegRoot root);
bool RootOf(platform::HKEY handle, RegRoot* root);

// A short sentence for a store result, e.g. "access denied".
std::string DescribeStatus(platform::LSTATUS status);

// The largest .reg file an import takes: 256 MiB, far beyond the export of
// any real installation. A larger file is refused before it is read.
inline constexpr std::size_t kMaxRegFileSize = std::size_t{256} << 20;

// Imports the .reg file at `path`, all or nothing. The file is read as a
// stream, in blocks, twice: first to check it (a malformed file is refused
// with "<path>:<line>: <reason>" in *error and no hive is touched; a file over
// kMaxRegFileSize with "<path>: larger than the 256 MiB limit for .reg
// files"), then to apply its operations in file order inside one transaction
// per hive. When an operation fails (rights, a read-only, foreign or busy
// hive, a full disk), *error names the file line and the cause, and both
// hives are left as they were. When the file changes both hives, the user
// hive's transaction runs inside the machine hive's and commits first; if
// the machine hive's commit then fails, the user hive's changes are taken
// back, and if even that fails *error says which hive holds which lines.
// A pipe or device (not a regular file) is read into memory first, up to the
// limit. `error` may be null.
bool ImportRegFile(const std::string& path, std::string* error);

// As ImportRegFile, for the bytes of a file already read; `sourceName` stands
// for the file name in messages.
bool ImportRegText(std::string_view bytes, std::string_view sourceName, std::string* error);

// Reads a stream that cannot be read twice (standard input, a pipe) whole
// into *bytes, refusing it past kMaxRegFileSize. REQUIRES: bytes, error not null.
bool ReadRegStream(std::istream& in, std::string_view sourceName, std::string* bytes, std::string* error);

// Applies parsed operations, all or nothing as above. Messages begin with
// "<sourceName>:<line>: ", or with nothing when sourceName is empty.
bool ApplyRegOperations(const std::vector<RegOperation>& operations, std::string_view sourceName,
                        std::string* error);

// Reads the key and its subtree in pre-order: each key with its values in
// store order, subkeys in store order. Fails (with a sentence in *error, may
// be null) when the key is missing or cannot be read.
// REQUIRES: blocks != nullptr.
bool ReadRegTree(const RegKeyName& key, std::vector<RegKeyBlock>* blocks, std::string* error);

// Reads one key: its values, and its subkeys' names in store order.
// REQUIRES: block != nullptr, subkeys != nullptr.
bool ReadRegKey(const RegKeyName& key, RegKeyBlock* block, std::vector<std::string>* subkeys,
                std::string* error);

// The subtree of `path` below `root` as .reg text (see RegFileWriter.h).
// REQUIRES: text != nullptr; root is one of the two roots.
bool ExportRegKey(platform::HKEY root, const std::string& path, std::string* text, std::string* error = nullptr);

// Exports the subtree into a file (created or overwritten). The text is made
// whole first: when the key cannot be read, the file is not touched.
bool ExportRegKeyToFile(const RegKeyName& key, const std::string& filePath, std::string* error);

}  // namespace regfile

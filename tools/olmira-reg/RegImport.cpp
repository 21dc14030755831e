// Import of .reg files into the store: the file is read through once to check
// it, then again to apply it inside one transaction per hive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Trace.h"
#include "olmira-reg/RegFileReader.h"
#include "olmira-reg/RegImportExport.h"
#include "olmira-reg/RegImportUndo.h"
#include "olmira-reg/RegStoreAccess.h"

namespace regfile {
namespace {

using platform::ERROR_SUCCESS;
using platform::HKEY;
using platform::LSTATUS;

constexpr std::size_t kReadBlock = std::size_t{1} << 18;

// Runs the source's operations through a sink, in file order. False: the
// text is refused (*error says where and why) or the sink stopped (*error
// left empty).
using Replay = std::function<bool(const RegFileReader::Sink& sink, std::string* error)>;

std::string Refusal(std::string_view sourceName, const RegFileError& error) {
  return std::string(sourceName) + ":" + std::to_string(error.line) + ": " + error.reason;
}

std::string TooLarge(std::string_view sourceName) {
  return std::string(sourceName) + ": larger than the " + std::to_string(kMaxRegFileSize >> 20) +
         " MiB limit for .reg files";
}

bool ReplayBytes(std::string_view bytes, std::string_view sourceName, const RegFileReader::Sink& sink,
                 std::string* error) {
  RegFileReader reader(sink);
  RegFileError fault;
  if (reader.Feed(bytes, &fault) && reader.Finish(&fault)) return true;
  if (!fault.reason.empty()) *error = Refusal(sourceName, fault);
  return false;
}

// Reads the file in blocks; it may not grow past the limit while it is read.
bool ReplayFile(const std::string& path, const RegFileReader::Sink& sink, std::string* error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  RegFileReader reader(sink);
  RegFileError fault;
  const std::unique_ptr<char[]> block(new char[kReadBlock]);
  std::size_t total = 0;
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, kReadBlock, file.get());
    total += got;
    if (total > kMaxRegFileSize) {
      *error = TooLarge(path);
      return false;
    }
    if (got > 0 && !reader.Feed(std::string_view(block.get(), got), &fault)) break;
    if (got < kReadBlock) {
      if (std::ferror(file.get()) != 0) {
        *error = "cannot read '" + path + "'";
        return false;
      }
      if (reader.Finish(&fault)) return true;
      break;
    }
  }
  if (!fault.reason.empty()) *error = Refusal(path, fault);
  return false;
}

// Applies one operation after another, each to its own hive, while the
// hives' transactions are open. Keeps the undo notes of one hive when asked.
class Applier {
 public:
  Applier(std::string_view sourceName, std::optional<RegRoot> undoRoot)
      : m_sourceName(sourceName), m_undoRoot(undoRoot) {}

  bool Apply(const RegOperation& operation) {
    const RegRoot root = operation.key.root;
    if (!m_expected[Index(root)]) {
      // The file changed between the check and the import.
      return Fail(operation, "cannot write key", platform::ERROR_INVALID_PARAMETER,
                  " (the file changed while it was imported)");
    }
    if (m_undoRoot == root) {
      if (const LSTATUS status = m_undo.Record(operation)) return Fail(operation, "cannot read before writing", status);
      if (m_firstLine == 0) m_firstLine = operation.line;
      m_lastLine = operation.line;
    }
    KeyHandle& current = m_current[Index(root)];
    const HKEY rootHandle = RootHandle(root);
    LSTATUS status = ERROR_SUCCESS;
    switch (operation.kind) {
      case RegOperation::Kind::kCreateKey:
        // .reg files carry no key class: new keys get an empty one.
        status = platform::RegCreateKeyEx(rootHandle, operation.key.path.c_str(), "", platform::KEY_ALL_ACCESS,
                                          current.out());
        return status == ERROR_SUCCESS || Fail(operation, "cannot create key", status);
      case RegOperation::Kind::kDeleteKey:
        current.Reset();
        status = platform::RegDeleteTree(rootHandle, operation.key.path.c_str());
        return status == ERROR_SUCCESS || status == platform::ERROR_FILE_NOT_FOUND ||
               Fail(operation, "cannot delete key", status);
      case RegOperation::Kind::kSetValue: {
        OLMIRA_ASSERT(current.get() != nullptr);
        const std::vector<std::uint8_t>& data = operation.value.data;
        status = data.size() > kMaxRegFileSize
                     ? platform::ERROR_INVALID_PARAMETER
                     : platform::RegSetValueEx(current.get(), operation.value.name.c_str(), operation.value.type,
                                               data.data(), static_cast<std::uint32_t>(data.size()));
        return status == ERROR_SUCCESS || Fail(operation, "cannot set value", status);
      }
      case RegOperation::Kind::kDeleteValue:
        OLMIRA_ASSERT(current.get() != nullptr);
        status = platform::RegDeleteValue(current.get(), operation.value.name.c_str());
        return status == ERROR_SUCCESS || status == platform::ERROR_FILE_NOT_FOUND ||
               Fail(operation, "cannot delete value", status);
    }
    return true;
  }

  void Expect(RegRoot root) { m_expected[Index(root)] = true; }
  // The status that made Apply fail, and its sentence.
  LSTATUS status() const { return m_status; }
  const std::string& failure() const { return m_failure; }
  const ImportUndo& undo() const { return m_undo; }
  // The lines of the operations on the undo root (0 when none).
  int firstLine() const { return m_firstLine; }
  int lastLine() const { return m_lastLine; }
  void CloseHandles() {
    for (KeyHandle& handle : m_current) handle.Reset();
  }

 private:
  static std::size_t Index(RegRoot root) { return root == RegRoot::kLocalMachine ? 0 : 1; }

  bool Fail(const RegOperation& operation, const char* action, LSTATUS status, const char* note = "") {
    std::string what = std::string(action) + " '" + FormatKeyName(operation.key) + "'";
    if (operation.kind == RegOperation::Kind::kSetValue || operation.kind == RegOperation::Kind::kDeleteValue) {
      what = std::string(action) + " '" + operation.value.name + "' in '" + FormatKeyName(operation.key) + "'";
    }
    m_status = status;
    m_failure = Located(m_sourceName, operation.line) + what + ": " + Explain(operation.key.root, status) + note;
    return false;
  }

  std::string_view m_sourceName;
  std::optional<RegRoot> m_undoRoot;
  ImportUndo m_undo;
  KeyHandle m_current[2];
  bool m_expected[2] = {false, false};
  LSTATUS m_status = ERROR_SUCCESS;
  std::string m_failure;
  int m_firstLine = 0, m_lastLine = 0;
};

// "lines 3 to 40", "line 3".
std::string Lines(int first, int last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// Checks the whole text first (no hive touched), then applies it. When both
// hives change, the user hive's transaction runs inside the machine hive's:
// every failure while the operations are applied rolls both back. The user
// hive commits first; should the machine hive's commit then fail, the user
// hive's changes are taken back from the undo notes.
bool Import(const Replay& replay, std::string_view sourceName, std::string* error) {
  bool touches[2] = {false, false};
  std::string failure;
  if (!replay([&](RegOperation&& operation) {
        touches[operation.key.root == RegRoot::kLocalMachine ? 0 : 1] = true;
        return true;
      }, &failure)) {
    if (error != nullptr) *error = failure;
    return false;
  }
  const bool machine = touches[0], user = touches[1];
  if (!machine && !user) return true;

  Applier applier(sourceName, machine && user ? std::optional<RegRoot>(RegRoot::kCurrentUser) : std::nullopt);
  if (machine) applier.Expect(RegRoot::kLocalMachine);
  if (user) applier.Expect(RegRoot::kCurrentUser);
  const auto applyAll = [&]() -> LSTATUS {
    const bool ok = replay([&](RegOperation&& operation) { return applier.Apply(operation); }, &failure);
    applier.CloseHandles();
    if (ok) return ERROR_SUCCESS;
    if (failure.empty()) failure = applier.failure();
    return applier.status() != ERROR_SUCCESS ? applier.status() : platform::ERROR_INVALID_PARAMETER;
  };
  const auto inHive = [&](RegRoot root, const std::function<LSTATUS()>& work) {
    const LSTATUS status = platform::RegTransaction(RootHandle(root), work);
    if (status != ERROR_SUCCESS && failure.empty()) {
      failure = Located(sourceName, 0) + "cannot write " + RootName(root) + ": " + Explain(root, status);
    }
    return status;
  };

  bool userCommitted = false;
  LSTATUS status;
  if (machine && user) {
    status = inHive(RegRoot::kLocalMachine, [&] {
      const LSTATUS userStatus = inHive(RegRoot::kCurrentUser, applyAll);
      userCommitted = userStatus == ERROR_SUCCESS;
      return userStatus;
    });
  } else {
    status = inHive(machine ? RegRoot::kLocalMachine : RegRoot::kCurrentUser, applyAll);
  }

  if (status != ERROR_SUCCESS && userCommitted) {
    // Only the machine hive's commit failed: take the user hive's part back.
    const LSTATUS undone = platform::RegTransaction(platform::HKEY_CURRENT_USER, [&] { return applier.undo().Undo(); });
    if (undone == ERROR_SUCCESS) {
      failure += "; " + std::string(RootName(RegRoot::kCurrentUser)) + " was put back as it was: neither hive changed";
    } else {
      failure += "; " + std::string(RootName(RegRoot::kCurrentUser)) + " holds this file's " +
                 RootName(RegRoot::kCurrentUser) + " part (" + Lines(applier.firstLine(), applier.lastLine()) +
                 ") and could not be put back (" + Explain(RegRoot::kCurrentUser, undone) + "); " +
                 RootName(RegRoot::kLocalMachine) + " holds none of the file";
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

}  // namespace

bool ImportRegFile(const std::string& path, std::string* error) {
  std::error_code ignored;
  const std::uintmax_t size = std::filesystem::file_size(path, ignored);
  if (!ignored && size > kMaxRegFileSize) {
    if (error != nullptr) *error = TooLarge(path);
    return false;
  }
  if (!ignored && std::filesystem::is_regular_file(path, ignored)) {
    return Import([&](const RegFileReader::Sink& sink, std::string* failure) { return ReplayFile(path, sink, failure); },
                  path, error);
  }
  // A pipe or a device cannot be read twice: its bytes are held, up to the limit.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  std::string failure;
  if (!ReadRegStream(in, path, &bytes, &failure)) {
    if (error != nullptr) *error = failure;
    return false;
  }
  return ImportRegText(bytes, path, error);
}

bool ImportRegText(std::string_view bytes, std::string_view sourceName, std::string* error) {
  if (bytes.size() > kMaxRegFileSize) {
    if (error != nullptr) *error = TooLarge(sourceName);
    return false;
  }
  return Import([&](const RegFileReader::Sink& sink, std::string* failure) {
    return ReplayBytes(bytes, sourceName, sink, failure);
  }, sourceName, error);
}

bool ReadRegStream(std::istream& in, std::string_view sourceName, std::string* bytes, std::string* error) {
  bytes->clear();
  const std::unique_ptr<char[]> block(new char[kReadBlock]);
  while (in) {
    in.read(block.get(), static_cast<std::streamsize>(kReadBlock));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes->size() + got > kMaxRegFileSize) {
      bytes->clear();
      *error = TooLarge(sourceName);
      return false;
    }
    bytes->append(block.get(), got);
  }
  if (in.bad()) {
    *error = "cannot read " + std::string(sourceName);
    return false;
  }
  return true;
}

bool ApplyRegOperations(const std::vector<RegOperation>& operations, std::string_view sourceName,
                        std::string* error) {
  return Import([&](const RegFileReader::Sink& sink, std::string*) {
    for (const RegOperation& operation : operations) {
      if (!sink(RegOperation(operation))) return false;
    }
    return true;
  }, sourceName, error);
}

}  // namespace regfile

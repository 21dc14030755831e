#pragma once
// The subcommands of olmira-reg, apart from the command line: each takes its
// arguments, writes its output and messages to the given streams and returns
// the exit status.

#include <iosfwd>
#include <optional>
#include <string>

namespace olmirareg {

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the store or a file refused the work
constexpr int kExitUsage = 2;    // the command line is wrong (unknown root, bad type or data)

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// Lists the key's values and the names of its subkeys; with `recursive`, every
// key of the subtree with its values, in store order.
int Query(const std::string& key, bool recursive, Streams streams);

// Creates or replaces a value (the key is created when missing). `type` is
// REG_SZ (also "sz"), REG_DWORD ("dword"; decimal or 0x-prefixed hex data),
// REG_BINARY ("hex") or hex(N) (raw bytes of type N, N in hex); hex data is
// written "01,02,ff" or "0102ff". An empty name is the key's default value.
int Set(const std::string& key, const std::string& name, const std::string& type, const std::string& data,
        Streams streams);

// Deletes the value `name` of the key, or with no name the key and its subtree.
int Delete(const std::string& key, const std::optional<std::string>& name, Streams streams);

// Writes the key's subtree as a .reg file to `file`, or to `out` when there is
// no file or it is "-".
int Export(const std::string& key, const std::optional<std::string>& file, Streams streams);

// Imports a .reg file ("-": standard input), all or nothing.
int Import(const std::string& file, Streams streams);

// Checks the installation as this user sees it (both hives, the system
// folder with the editor hand-off file, the default session's data folder
// with the base INI) and prints what it finds, one line each; kExitFailure
// when anything stands in the way of the suite's users (RegCheck.cpp).
int Check(Streams streams);

}  // namespace olmirareg

// olmira-reg: the administrator's command-line tool over the suite's registry
// store. The command line is read here; the work is in RegCommands.cpp.
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "RegCommands.h"

namespace {

// Shown after the options in --help; the exit statuses it gives match the mapping done in main.
constexpr const char* kFooter = R"(Keys are named with their root: HKLM\... or HKEY_LOCAL_MACHINE\..., HKCU\... or
HKEY_CURRENT_USER\... (quote them for the shell: 'HKCU\Software\Trabeq').

The hives are the files named by OLMIRA_MACHINE_HIVE (HKEY_LOCAL_MACHINE, default
/var/lib/olmira/machine.hive) and OLMIRA_USER_HIVE (HKEY_CURRENT_USER, default
$XDG_CONFIG_HOME/olmira/user.hive).

Export writes a "Windows Registry Editor Version 5.00" file in UTF-8 without a byte
order mark, with LF line ends. Import reads that form, regedit's UTF-16LE files and
"REGEDIT4" files. An import is all or nothing: a malformed file is refused with its
name, line and reason, and the hives stay as they were.

Check looks at what every user of the suite shares, as the user who runs it sees it:
run it as each user of the suite after setting up the folders.

Exit status: 0 on success, 1 when the work failed (check: a problem was found),
2 when the command line is wrong.)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reads and writes the Olmira suite's registry store; imports and exports .reg files.",
               "olmira-reg"};
  app.footer(kFooter);
  // Exactly one subcommand, so only one of the variables below is filled from the command line.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", "olmira-reg 1.0");

  std::string key;
  std::string name;
  // An optional, so a missing NAME (delete the key and its subtree) can be told from '' (delete
  // the default value).
  std::optional<std::string> optionalName;
  // An absent FILE means standard output, as does '-'.
  std::optional<std::string> file;
  std::string importFile;
  std::string data;
  // The default type when -t is not given.
  std::string type = "REG_SZ";
  bool recursive = false;

  CLI::App* query = app.add_subcommand("query", "List a key's values and subkeys");
  query->add_option("KEY", key, "The key")->required();
  query->add_flag("-r,--recursive", recursive, "List every key of the subtree with its values");

  CLI::App* set = app.add_subcommand("set", "Create or replace a value (the key is created when missing)");
  set->add_option("KEY", key, "The key")->required();
  set->add_option("NAME", name, "The value's name ('' for the key's default value)")->required();
  set->add_option("DATA", data,
                  "The data: text for REG_SZ; a number for REG_DWORD (decimal or 0x...); "
                  "hex bytes for hex and hex(N), as 01,02,ff or 0102ff")
      ->required();
  set->add_option("-t,--type", type,
                  "REG_SZ (default), REG_DWORD, REG_BINARY (or hex), or hex(N) for raw bytes of "
                  "type N given in hex, e.g. hex(2), hex(7), hex(b)");

  CLI::App* remove = app.add_subcommand("delete", "Delete a value, or a key with everything below it");
  remove->add_option("KEY", key, "The key")->required();
  remove->add_option("NAME", optionalName,
                     "The value to delete ('' for the default value); without it the key and its subtree go");

  CLI::App* exportCommand = app.add_subcommand("export", "Write a key's subtree as a .reg file");
  exportCommand->add_option("KEY", key, "The key")->required();
  exportCommand->add_option("FILE", file, "The file to write (standard output when absent or '-')");

  CLI::App* importCommand = app.add_subcommand("import", "Import a .reg file, all or nothing");
  importCommand->add_option("FILE", importFile, "The .reg file ('-' for standard input)")->required();

  CLI::App* check = app.add_subcommand(
      "check", "Check the installation for this user: hives, the shared folders and files; list what is wrong");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, version or error and returns its status; 0 (--help or --version)
    // maps to success, any other to the usage status.
    const int status = app.exit(error);
    return status == 0 ? olmirareg::kExitSuccess : olmirareg::kExitUsage;
  }

  // The commands write through these streams rather than directly to std::cout and std::cerr.
  const olmirareg::Streams streams{std::cout, std::cerr};
  if (query->parsed()) return olmirareg::Query(key, recursive, streams);
  if (set->parsed()) return olmirareg::Set(key, name, type, data, streams);
  if (remove->parsed()) return olmirareg::Delete(key, optionalName, streams);
  if (exportCommand->parsed()) return olmirareg::Export(key, file, streams);
  if (check->parsed()) return olmirareg::Check(streams);
  // With exactly one subcommand parsed and none of the others, it was import.
  return olmirareg::Import(importFile, streams);
}

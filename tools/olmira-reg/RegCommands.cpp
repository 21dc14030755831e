// The subcommands of olmira-reg.
#include "RegCommands.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

#include "olmira-reg/RegFile.h"

namespace olmirareg {
namespace {

using regfile::RegKeyBlock;
using regfile::RegKeyName;
using regfile::RegValue;

// Carries out the olmira-reg subcommands: each parses its key name (a bad root is a usage error),
// checks limits and data, then reads or writes the store through the regfile helpers or the
// platform registry calls, and prints results to the output stream. Every failure message goes to
// the error stream with an "olmira-reg:" prefix and picks the exit status. Query formats values
// the way the Windows command-line tool shows them. Set parses a type and its data into the bytes
// the store keeps, then writes a create-key and a set-value operation together.
int Fail(Streams streams, const std::string& message, int status = kExitFailure) {
  streams.err << "olmira-reg: " << message << '\n';
  return status;
}

// Prints the usage message for a bad root itself; callers only turn false into kExitUsage.
bool ReadKeyName(const std::string& text, RegKeyName* key, Streams streams) {
  if (regfile::ParseKeyName(text, key)) return true;
  Fail(streams, "'" + text + "' does not start with HKLM, HKCU, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER",
       kExitUsage);
  return false;
}

// Names the standard registry value types for Query output; other numbers print in hex, e.g. type
// 8 as "REG_0x8".
std::string TypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "REG_NONE";
    case 1: return "REG_SZ";
    case 2: return "REG_EXPAND_SZ";
    case 3: return "REG_BINARY";
    case 4: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case 6: return "REG_LINK";
    case 7: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
    default: {
      char text[24];
      std::snprintf(text, sizeof text, "REG_0x%x", type);
      return text;
    }
  }
}

// Renders value data as Query prints it. Strings stop at their first zero. Anything without a text
// form, including a DWORD whose data is not exactly four bytes, falls through to uppercase hex
// without separators, e.g. bytes 01 FF as "01FF".
std::string FormatData(const RegValue& value) {
  const std::string_view bytes(reinterpret_cast<const char*>(value.data.data()), value.data.size());
  switch (value.type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      // With no zero in the data, find returns npos and the whole data is kept.
      return std::string(bytes.substr(0, bytes.find('\0')));
    case platform::REG_MULTI_SZ: {
      // The texts joined by a visible "\0", as the Windows tool shows them.
      std::string_view rest = bytes;
      std::string text;
      // Stops at the empty string that ends the list: the bytes a, 0, b, 0, 0 show as a\0b. Data
      // without a final zero still yields its last text.
      while (!rest.empty() && rest.front() != '\0') {
        const std::size_t end = rest.find('\0');
        if (!text.empty()) text += "\\0";
        text += rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      return text;
    }
    case platform::REG_DWORD:
      if (value.data.size() == 4) {
        char text[16];
        // Little-endian: the bytes 10 27 00 00 print as 0x2710.
        std::snprintf(text, sizeof text, "0x%x",
                      static_cast<unsigned>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                            static_cast<unsigned>(value.data[3]) << 24));
        return text;
      }
      break;
    default:
      break;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : value.data) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

void PrintKey(const RegKeyBlock& block, std::ostream& out) {
  out << regfile::FormatKeyName(block.key) << '\n';
  for (const RegValue& value : block.values) {
    out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << TypeName(value.type) << "    "
        << FormatData(value) << '\n';
  }
}

// Folds only ASCII letters; other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Takes the whole text as hex with no prefix or sign: "ff" gives 255, while "0xff", "f g" or a
// value above 32 bits fails.
bool ParseHexNumber(std::string_view text, std::uint32_t* number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// How the data of a set command is written.
enum class DataForm { kText, kNumber, kHexBytes };

// Maps a set type to a registry type and to the form its data is written in. Names are
// case-insensitive, and hex(N) takes N as a hex type number, e.g. "hex(7)" gives type 7 with hex
// byte data. "hex()" is too short and is refused.
bool ParseType(const std::string& text, std::uint32_t* type, DataForm* form) {
  if (EqualsIgnoringCase(text, "REG_SZ") || EqualsIgnoringCase(text, "sz")) {
    *type = platform::REG_SZ;
    *form = DataForm::kText;
  } else if (EqualsIgnoringCase(text, "REG_DWORD") || EqualsIgnoringCase(text, "dword")) {
    *type = platform::REG_DWORD;
    *form = DataForm::kNumber;
  } else if (EqualsIgnoringCase(text, "REG_BINARY") || EqualsIgnoringCase(text, "hex")) {
    *type = platform::REG_BINARY;
    *form = DataForm::kHexBytes;
  } else if (text.size() > 5 && EqualsIgnoringCase(std::string_view(text).substr(0, 4), "hex(") &&
             text.back() == ')') {
    *form = DataForm::kHexBytes;
    // The text between "hex(" and the final ')'.
    return ParseHexNumber(std::string_view(text).substr(4, text.size() - 5), type);
  } else {
    return false;
  }
  return true;
}

// Decimal, or hex after 0x. "0x" alone stays decimal and fails on the 'x', and values above
// 4294967295 fail as out of range.
bool ParseDword(std::string_view text, std::uint32_t* number) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "01,02,ff" (one or two digits a byte) or "0102ff"; blanks are ignored.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>* bytes) {
  // Blanks are stripped first, so "01, 02" and "01 02" read as "01,02" and "0102".
  std::string compact;
  for (const char c : text) {
    if (c != ' ' && c != '\t') compact += c;
  }
  std::vector<std::string_view> groups;
  std::string_view rest = compact;
  // Any comma selects the comma form, where each group needs one or two digits, so a trailing
  // comma (an empty group) or a group "123" is refused.
  if (rest.find(',') != std::string_view::npos) {
    while (true) {
      const std::size_t comma = rest.find(',');
      groups.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    for (const std::string_view group : groups) {
      if (group.empty() || group.size() > 2) return false;
    }
  } else {
    // Without commas the digits pair up; an odd count is refused, and an empty text gives no bytes
    // and succeeds.
    if (rest.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < rest.size(); i += 2) groups.push_back(rest.substr(i, 2));
  }
  for (const std::string_view group : groups) {
    std::uint32_t byte = 0;
    if (!ParseHexNumber(group, &byte)) return false;
    bytes->push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

// Set's writes go through regfile's operation applier; on failure its error text is printed and
// kExitFailure returned.
int WriteOperations(const std::vector<regfile::RegOperation>& operations, Streams streams) {
  std::string error;
  return regfile::ApplyRegOperations(operations, "", &error) ? kExitSuccess : Fail(streams, error);
}

}  // namespace

int Query(const std::string& key, bool recursive, Streams streams) {
  RegKeyName name;
  if (!ReadKeyName(key, &name, streams)) return kExitUsage;
  std::string error;
  // Recursive output separates key blocks with a blank line; the plain form prints the key's
  // values, then after a blank line the full names of its subkeys.
  if (recursive) {
    std::vector<RegKeyBlock> blocks;
    if (!regfile::ReadRegTree(name, &blocks, &error)) return Fail(streams, error);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) streams.out << '\n';
      PrintKey(blocks[i], streams.out);
    }
  } else {
    RegKeyBlock block;
    std::vector<std::string> subkeys;
    if (!regfile::ReadRegKey(name, &block, &subkeys, &error)) return Fail(streams, error);
    PrintKey(block, streams.out);
    if (!subkeys.empty()) streams.out << '\n';
    for (const std::string& subkey : subkeys) {
      streams.out << regfile::FormatKeyName(name) << '\\' << subkey << '\n';
    }
  }
  // Flushing before testing the stream makes a failed write, such as to a closed pipe, end in an
  // error status.
  streams.out.flush();
  return streams.out ? kExitSuccess : Fail(streams, "cannot write the output");
}

int Set(const std::string& key, const std::string& name, const std::string& type, const std::string& data,
        Streams streams) {
  RegKeyName keyName;
  if (!ReadKeyName(key, &keyName, streams)) return kExitUsage;
  // Limits are checked before any write, so an oversized name is a usage error rather than a
  // refusal by the store.
  if (!regfile::IsKeyPathWithinLimits(keyName.path)) return Fail(streams, "key name too long", kExitUsage);
  if (!regfile::IsNameWithinLimits(name)) return Fail(streams, "value name too long", kExitUsage);

  RegValue value{name, 0, {}};
  DataForm form = DataForm::kText;
  if (!ParseType(type, &value.type, &form)) {
    return Fail(streams, "unknown type '" + type + "' (use REG_SZ, REG_DWORD, hex or hex(N))", kExitUsage);
  }
  if (form == DataForm::kText) {
    // Text data gets a terminating zero, so a two-character text is stored as three bytes.
    value.data.assign(data.begin(), data.end());
    value.data.push_back(0);
  } else if (form == DataForm::kNumber) {
    std::uint32_t number = 0;
    if (!ParseDword(data, &number)) {
      return Fail(streams, "'" + data + "' is not a number from 0 to 4294967295 (or 0x0 to 0xffffffff)",
                  kExitUsage);
    }
    // Little-endian: 258 is stored as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(number >> shift));
  } else if (!ParseHexBytes(data, &value.data)) {
    return Fail(streams, "'" + data + "' is not a list of hex bytes such as 01,02,ff", kExitUsage);
  }

  // The key is created first, so setting a value under a missing key succeeds.
  std::vector<regfile::RegOperation> operations(2);
  operations[0].kind = regfile::RegOperation::Kind::kCreateKey;
  operations[0].key = keyName;
  operations[1].kind = regfile::RegOperation::Kind::kSetValue;
  operations[1].key = keyName;
  operations[1].value = std::move(value);
  return WriteOperations(operations, streams);
}

int Delete(const std::string& key, const std::optional<std::string>& name, Streams streams) {
  RegKeyName keyName;
  if (!ReadKeyName(key, &keyName, streams)) return kExitUsage;
  const std::string fullName = regfile::FormatKeyName(keyName);
  const platform::HKEY root = regfile::RootHandle(keyName.root);
  platform::LSTATUS status;
  // With a name, only that value is deleted; an empty name means the key's default value and shows
  // as (Default) in errors.
  if (name.has_value()) {
    platform::HKEY handle = nullptr;
    status = platform::RegOpenKeyEx(root, keyName.path.c_str(), platform::KEY_WRITE, &handle);
    if (status == platform::ERROR_SUCCESS) {
      status = platform::RegDeleteValue(handle, name->c_str());
      platform::RegCloseKey(handle);
    }
    if (status != platform::ERROR_SUCCESS) {
      const std::string shown = name->empty() ? "(Default)" : *name;
      return Fail(streams, "cannot delete value '" + shown + "' in '" + fullName + "': " +
                               regfile::DescribeStatus(status));
    }
  } else {
    // ParseKeyName drops empty components, so "HKCU" and "HKCU\" both have an empty path and are
    // refused here.
    if (keyName.path.empty()) return Fail(streams, "refusing to delete the root key " + fullName, kExitUsage);
    status = platform::RegDeleteTree(root, keyName.path.c_str());
    if (status != platform::ERROR_SUCCESS) {
      return Fail(streams, "cannot delete key '" + fullName + "': " + regfile::DescribeStatus(status));
    }
  }
  return kExitSuccess;
}

int Export(const std::string& key, const std::optional<std::string>& file, Streams streams) {
  RegKeyName keyName;
  if (!ReadKeyName(key, &keyName, streams)) return kExitUsage;
  std::string error;
  // A file named "-" means the output stream, just as no file does.
  if (file.has_value() && *file != "-") {
    return regfile::ExportRegKeyToFile(keyName, *file, &error) ? kExitSuccess : Fail(streams, error);
  }
  std::string text;
  if (!regfile::ExportRegKey(regfile::RootHandle(keyName.root), keyName.path, &text, &error)) {
    return Fail(streams, error);
  }
  streams.out << text;
  streams.out.flush();
  return streams.out ? kExitSuccess : Fail(streams, "cannot write the output");
}

int Import(const std::string& file, Streams streams) {
  std::string error;
  bool ok;
  if (file == "-") {
    std::string bytes;
    // Standard input is read whole before the import starts, so a read error stops the command
    // before anything is written.
    ok = regfile::ReadRegStream(std::cin, "(standard input)", &bytes, &error) &&
         regfile::ImportRegText(bytes, "(standard input)", &error);
  } else {
    ok = regfile::ImportRegFile(file, &error);
  }
  return ok ? kExitSuccess : Fail(streams, error);
}

}  // namespace olmirareg

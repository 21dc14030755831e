#include "ReportReader.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "JsonReport.h"
#include "JsonWriter.h"
#include "Platform/Registry.h"

namespace {

using Json = nlohmann::json;

struct NamedType {
  const char* name;
  std::uint32_t type;
};
constexpr NamedType kNamedTypes[] = {
    {"REG_NONE", platform::REG_NONE},      {"REG_SZ", platform::REG_SZ},
    {"REG_EXPAND_SZ", platform::REG_EXPAND_SZ}, {"REG_BINARY", platform::REG_BINARY},
    {"REG_DWORD", platform::REG_DWORD},    {"REG_MULTI_SZ", platform::REG_MULTI_SZ},
};

// A report that breaks the layout: the message says what and where.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const Json& Member(const Json& object, const std::string& name) {
  if (!object.is_object()) throw LayoutError("expected an object holding \"" + name + "\"");
  const auto found = object.find(name);
  if (found == object.end()) throw LayoutError("member \"" + name + "\" is missing");
  return *found;
}

std::string Hex(const Json& object, const std::string& name) {
  const Json& hex = Member(object, name);
  std::string bytes;
  if (!hex.is_string() || !BytesFromHex(hex.get_ref<const std::string&>(), &bytes)) {
    throw LayoutError("member \"" + name + "\" is not hexadecimal text");
  }
  return bytes;
}

// A text member read back as bytes: "<name>_hex" when present.
std::string Text(const Json& object, const std::string& name) {
  if (object.is_object() && object.contains(name + "_hex")) return Hex(object, name + "_hex");
  const Json& text = Member(object, name);
  if (!text.is_string()) throw LayoutError("member \"" + name + "\" is not a text");
  return text.get<std::string>();
}

std::optional<std::string> OptionalText(const Json& object, const std::string& name) {
  if (Member(object, name).is_null() && !object.contains(name + "_hex")) return std::nullopt;
  return Text(object, name);
}

std::string TextOrNull(const Json& object, const std::string& name) {
  return OptionalText(object, name).value_or(std::string());
}

std::uint32_t Unsigned32(const Json& number, const std::string& name) {
  if (!number.is_number_unsigned() || number.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw LayoutError("member \"" + name + "\" is not a number from 0 to 4294967295");
  }
  return number.get<std::uint32_t>();
}

ReportValue ValueOf(const Json& object) {
  ReportValue value;
  if (object.is_object() && object.contains("unreadable")) {
    value.unreadable = true;
    value.index = Unsigned32(Member(object, "index"), "index");
    return value;
  }
  value.name = Text(object, "name");
  const Json& type = Member(object, "type");
  if (type.is_string()) {
    if (!RegistryTypeFromName(type.get<std::string>(), &value.type)) {
      throw LayoutError("unknown value type \"" + type.get<std::string>() + "\"");
    }
  } else {
    value.type = Unsigned32(type, "type");
  }
  if (object.contains("data_hex")) {
    value.data = Hex(object, "data_hex");
    return value;
  }
  const Json& data = Member(object, "data");
  if (data.is_string()) {
    value.data = data.get<std::string>();
    value.data.push_back('\0');  // the text's closing zero, left out of the report
  } else {
    const std::uint32_t number = Unsigned32(data, "data");
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<char>((number >> shift) & 0xff));
  }
  return value;
}

ReportKey KeyOf(const Json& object) {
  ReportKey key;
  key.path = Text(object, "path");
  key.lastWrite = TextOrNull(object, "last_write");
  const Json& values = Member(object, "values");
  if (!values.is_array()) throw LayoutError("member \"values\" is not a list");
  key.values.reserve(values.size());
  for (const Json& value : values) key.values.push_back(ValueOf(value));
  return key;
}

// Follows the parser through the document: the member names on the way to
// the current element, one per depth, tell which record an object is.
class Reader {
 public:
  Reader(ReportRecordHandler& handler, ReportHeader* header) : m_handler(handler), m_header(header) {}

  bool OnEvent(int depth, Json::parse_event_t event, Json& parsed) {
    const auto at = static_cast<std::size_t>(depth);
    if (event == Json::parse_event_t::key) {
      if (m_names.size() <= at) m_names.resize(at + 1);
      m_names[at] = parsed.get<std::string>();
      return true;
    }
    if (event != Json::parse_event_t::object_end || depth != 3) return true;
    // A record: an element of a list two levels below the top.
    const std::string& section = m_names[1];
    const std::string& list = m_names[2];
    try {
      if (section == "installed_files" && list == "files") {
        ReportFile file;
        file.name = Text(parsed, "name");
        file.productVersion = OptionalText(parsed, "product_version");
        file.modified = TextOrNull(parsed, "modified");
        m_handler.OnFile(std::move(file));
      } else if (section == "base_ini" && list == "entries") {
        m_handler.OnIniEntry(ReportIniEntry{Text(parsed, "key"), Text(parsed, "value")});
      } else if (section == "registry" && (list == kRegistryRootNames[0] || list == kRegistryRootNames[1])) {
        const auto root = list == kRegistryRootNames[0] ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
        m_handler.OnKey(root, KeyOf(parsed));
        ++m_keys[static_cast<int>(root)];
      } else {
        return true;
      }
    } catch (const LayoutError& error) {
      throw LayoutError(Where(section, list) + ": " + error.what());
    }
    return false;  // handed over: the document keeps nothing of it
  }

  // Checks the top of the document (all that is left of it) and fills the header.
  void Finish(const Json& document) {
    const Json& format = Member(document, "format");
    if (format != "olmira-package-report") throw LayoutError("\"format\" is not \"olmira-package-report\"");
    const std::uint32_t version = Unsigned32(Member(document, "schema_version"), "schema_version");
    if (version != kJsonReportSchemaVersion) {
      throw LayoutError("schema version " + std::to_string(version) + " is not one this program reads (" +
                        std::to_string(kJsonReportSchemaVersion) + ")");
    }
    m_header->time = Text(document, "time");
    const Json& machine = Member(document, "machine");
    m_header->hostName = Text(machine, "host_name");
    m_header->os = Text(machine, "os");
    const Json& files = Member(document, "installed_files");
    m_header->folder = Text(files, "folder");
    if (!Member(files, "files").is_array()) throw LayoutError("installed_files: \"files\" is not a list");
    const Json& ini = Member(document, "base_ini");
    m_header->iniPath = Text(ini, "path");
    if (!Member(ini, "entries").is_array()) throw LayoutError("base_ini: \"entries\" is not a list");
    const Json& registry = Member(document, "registry");
    for (const char* root : kRegistryRootNames) {
      if (!Member(registry, root).is_array()) throw LayoutError("registry: \"" + std::string(root) + "\" is not a list");
    }
  }

 private:
  std::string Where(const std::string& section, const std::string& list) const {
    std::string where = section + " " + list;
    if (section == "registry") {
      const int root = list == kRegistryRootNames[0] ? 0 : 1;
      where += " key " + std::to_string(m_keys[root] + 1);
    }
    return where;
  }

  ReportRecordHandler& m_handler;
  ReportHeader* m_header;
  std::vector<std::string> m_names = std::vector<std::string>(4);
  std::array<std::size_t, 2> m_keys{};
};

// The library's message without its "[json.exception.parse_error.101] " tag.
std::string WithoutTag(const char* message) {
  const std::string_view text(message);
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) return std::string(text.substr(end + 2));
  }
  return std::string(text);
}

}  // namespace

const char* KnownRegistryTypeName(std::uint32_t type) {
  for (const NamedType& named : kNamedTypes) {
    if (named.type == type) return named.name;
  }
  return nullptr;
}

bool RegistryTypeFromName(const std::string& name, std::uint32_t* type) {
  for (const NamedType& named : kNamedTypes) {
    if (name == named.name) {
      *type = named.type;
      return true;
    }
  }
  return false;
}

bool ReadPackageReport(std::FILE* stream, ReportRecordHandler& handler, ReportHeader* header, std::string* problem) {
  Reader reader(handler, header);
  try {
    const Json rest = Json::parse(stream, [&reader](int depth, Json::parse_event_t event, Json& parsed) {
      return reader.OnEvent(depth, event, parsed);
    });
    reader.Finish(rest);
    return true;
  } catch (const LayoutError& error) {
    *problem = std::string("not a package report: ") + error.what();
  } catch (const Json::parse_error& error) {
    *problem = "not valid JSON: " + WithoutTag(error.what());
  } catch (const Json::exception& error) {
    *problem = "not a package report: " + WithoutTag(error.what());
  }
  return false;
}

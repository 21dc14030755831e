// The registry sections of the package report: every key of the suite's
// product tree under one root, with its last-write time and its values.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "OlmiraPackage.h"
#include "Platform/Trace.h"
#include "RegistryKeyPath.h"

namespace {

constexpr const char* kProductTree = "Software\\Trabeq\\OLMIRA";
constexpr std::uint32_t kValueNameCapacity = 256;
constexpr std::uint32_t kValueDataCapacity = 256;
constexpr std::size_t kPaddedNameWidth = 24;
constexpr const char* kUnderscores = "________________________";  // kPaddedNameWidth of them

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return {};
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

// The value's content as the report shows it, and its type text.
void DescribeValue(std::uint32_t type, const std::uint8_t* data, std::uint32_t dataLength, std::string* typeText,
                   std::string* valueText) {
  if (type == platform::REG_SZ) {
    *typeText = "REG_SZ";
    // Up to the first zero, and never past the data read.
    valueText->assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataLength));
  } else if (type == platform::REG_DWORD) {
    *typeText = "REG_DWORD";
    // Least significant byte first; missing bytes count as zero (the buffer is cleared).
    const std::uint32_t number = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                                 (static_cast<std::uint32_t>(data[2]) << 16) |
                                 (static_cast<std::uint32_t>(data[3]) << 24);
    *valueText = Format("0x%08x(%d)", number, static_cast<std::int32_t>(number));
  } else {
    *typeText = "REG_??";
    valueText->clear();
    if (data[0] != 0) valueText->push_back(static_cast<char>(data[0]));
  }
}

void AppendKeyBody(platform::HKEY root, const std::string& keyPath, std::string* body) {
  *body += keyPath;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
    OLMIRA_TRACE("Cannot open key '%s'\n", keyPath.c_str());
    return;
  }
  std::uint32_t valueCount = 0;
  platform::FileTime lastWrite;
  std::tm local{};
  if (platform::RegQueryInfoKey(key, nullptr, &valueCount, &lastWrite) != platform::ERROR_SUCCESS ||
      !platform::FileTimeToLocalTm(lastWrite, &local)) {
    OLMIRA_TRACE("Cannot query key '%s'\n", keyPath.c_str());
    platform::RegCloseKey(key);
    return;
  }
  *body += Format(" (%02d/%02d/%04d %02d:%02d:%02d)\n", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec);

  char name[kValueNameCapacity];
  std::uint8_t data[kValueDataCapacity];
  std::string typeText;
  std::string valueText;
  for (std::uint32_t index = 0; index < valueCount; ++index) {
    std::memset(name, 0, sizeof name);
    std::memset(data, 0, sizeof data);
    std::uint32_t nameLength = kValueNameCapacity;
    std::uint32_t dataLength = kValueDataCapacity;
    std::uint32_t type = 0;
    if (platform::RegEnumValue(key, index, name, &nameLength, &type, data, &dataLength) != platform::ERROR_SUCCESS) {
      *body += Format("\tCannot enum value n\u00b0%d enum key '%s'\n", static_cast<int>(index), keyPath.c_str());
      continue;
    }
    DescribeValue(type, data, dataLength, &typeText, &valueText);
    const std::size_t nameSize = std::strlen(name);
    *body += '\t';
    *body += name;
    if (nameSize < kPaddedNameWidth) body->append(kUnderscores, kPaddedNameWidth - nameSize);
    *body += '[';
    *body += typeText;
    *body += "]\t";
    *body += valueText;
    *body += '\n';
  }
  platform::RegCloseKey(key);
}

}  // namespace

std::string OlmiraPackage::DumpRegistry(platform::HKEY root) const {
  std::string body;
  bool ran = false;
  const auto dump = [&]() -> platform::LSTATUS {
    ran = true;
    std::vector<std::string> keys;
    { RegistryKeyPath start(root, kProductTree, keys); }
    for (const std::string& keyPath : keys) AppendKeyBody(root, keyPath, &body);
    return platform::ERROR_SUCCESS;
  };
  // One snapshot for the whole walk: the section shows the tree as it stood
  // at one moment even while other programs write, and reads cost less.
  platform::RegReadSnapshot(root, dump);
  if (!ran) dump();  // the hive cannot be read: the walk says so in the trace
  return body;
}

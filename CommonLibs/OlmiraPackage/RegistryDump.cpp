// The registry sections of the package report: every key of the suite's
// product tree under one root, with its last-write time and its values.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "OlmiraPackage.h"
#include "Platform/Trace.h"
#include "RegistryWalk.h"
#include "ReportSink.h"

namespace {

constexpr const char* kProductTree = "Software\\Trabeq\\OLMIRA";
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

// The section's text: each key's line and its value lines, written as the
// walk reaches them.
class RegistrySectionWriter final : public RegistryVisitor {
 public:
  explicit RegistrySectionWriter(ReportSink& sink) : m_sink(sink) {}

  // A key whose information cannot be read shows its path alone, without a
  // line end: the next key's text continues on the same line.
  void OnKey(const std::string& path, const std::tm* lastWrite) override {
    m_sink.Write(path);
    if (lastWrite == nullptr) return;
    m_sink.Write(Format(" (%02d/%02d/%04d %02d:%02d:%02d)\n", lastWrite->tm_mday, lastWrite->tm_mon + 1,
                        lastWrite->tm_year + 1900, lastWrite->tm_hour, lastWrite->tm_min, lastWrite->tm_sec));
  }

  void OnValue(const std::string&, std::uint32_t, const RegistryValueView& value) override {
    DescribeValue(value.type, value.data, value.dataLength, &m_typeText, &m_valueText);
    m_line.assign(1, '\t');
    m_line += value.name;
    const std::size_t nameSize = std::strlen(value.name);
    if (nameSize < kPaddedNameWidth) m_line.append(kUnderscores, kPaddedNameWidth - nameSize);
    m_line += '[';
    m_line += m_typeText;
    m_line += "]\t";
    m_line += m_valueText;
    m_line += '\n';
    m_sink.Write(m_line);
  }

  void OnUnreadableValue(const std::string& keyPath, std::uint32_t index) override {
    m_sink.Write(Format("\tCannot enum value n\u00b0%d enum key '%s'\n", static_cast<int>(index), keyPath.c_str()));
  }

 private:
  ReportSink& m_sink;
  // Reused from line to line.
  std::string m_line;
  std::string m_typeText;
  std::string m_valueText;
};

}  // namespace

void OlmiraPackage::WriteRegistry(platform::HKEY root, ReportSink& sink) const {
  RegistrySectionWriter writer(sink);
  bool ran = false;
  const auto walk = [&]() -> platform::LSTATUS {
    ran = true;
    WalkRegistryTree(root, kProductTree, writer);
    return platform::ERROR_SUCCESS;
  };
  // One snapshot for the whole walk: the section shows the tree as it stood
  // at one moment even while other programs write, and reads cost less.
  platform::RegReadSnapshot(root, walk);
  if (!ran) walk();  // the hive cannot be read: the walk says so in the trace
}

std::string OlmiraPackage::DumpRegistry(platform::HKEY root) const {
  std::string body;
  StringSink sink(body);
  WriteRegistry(root, sink);
  return body;
}

// The "OLMIRA BASE INI" part of the package report: the base INI file's path
// and the entries of its "Patients" section.
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage.h"
#include "Platform/Ini.h"
#include "ReportSink.h"

namespace {

constexpr const char* kBaseIniName = "OlmiraBase.ini";
constexpr const char* kPatientsSection = "Patients";
constexpr std::uint32_t kFirstKeyListCapacity = 256;
constexpr std::uint32_t kLargestKeyListCapacity = 1u << 31;
constexpr std::uint32_t kValueCapacity = 64;  // longer values show their first 63 characters

// The section's key names, each followed by a blank. The buffer doubles
// until the list fits, so a long section is read a few times, not once per
// 256 characters of it.
std::string ReadKeyNames(const char* iniPath) {
  std::uint32_t capacity = kFirstKeyListCapacity;
  std::vector<char> buffer;
  std::uint32_t count = 0;
  for (;;) {
    buffer.assign(capacity, '\0');
    count = platform::GetPrivateProfileString(kPatientsSection, nullptr, "", buffer.data(), capacity, iniPath);
    if (count < capacity - 2 || capacity >= kLargestKeyListCapacity) break;
    capacity *= 2;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (buffer[i] == '\0') buffer[i] = ' ';
  }
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

}  // namespace

void OlmiraPackage::WriteBaseIni(ReportSink& sink) const {
  LibRegistry* registry = LibRegistry::GetInstance();
  LibFilePath path;
  registry->GetDefaultPath("default", nullptr, path);
  // No folder: the stored one cannot be used (trace line); a file of that
  // name elsewhere is not the base INI, so nothing is read.
  const bool hasFolder = path.GetFolderPath()[0] != '\0';
  path.SetFileName(kBaseIniName);
  const std::string iniPath = path.GetFullPath();
  sink.Write(iniPath);
  sink.Write("\n");
  if (hasFolder) WritePatientsSection(iniPath.c_str(), sink);
}

std::string OlmiraPackage::DumpBaseIni() const {
  std::string body;
  StringSink sink(body);
  WriteBaseIni(sink);
  return body;
}

void OlmiraPackage::WritePatientsSection(const char* iniPath, ReportSink& sink) const {
  const std::string names = ReadKeyNames(iniPath);
  std::string line;
  char value[kValueCapacity];
  // Pieces end at each blank; what follows the last blank is not a piece.
  std::size_t start = 0;
  for (std::size_t blank = names.find(' '); blank != std::string::npos; blank = names.find(' ', start)) {
    const std::string_view piece(names.data() + start, blank - start);
    start = blank + 1;
    if (piece.empty()) continue;
    line.assign(1, '\t');
    line += piece;
    platform::GetPrivateProfileString(kPatientsSection, line.c_str() + 1, "0", value, kValueCapacity, iniPath);
    line += '\t';
    line += value;
    line += '\n';
    sink.Write(line);
  }
}

std::string OlmiraPackage::DumpPatientsSection(const char* iniPath) const {
  std::string lines;
  StringSink sink(lines);
  WritePatientsSection(iniPath, sink);
  return lines;
}

// The "OLMIRA BASE INI" part of the package report: the base INI file's path
// and the entries of its "Patients" section.
#include <cstring>
#include <memory>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage.h"
#include "Platform/Ini.h"

namespace {

constexpr const char* kBaseIniName = "OlmiraBase.ini";
constexpr const char* kPatientsSection = "Patients";
constexpr std::uint32_t kKeyListStep = 256;
constexpr std::uint32_t kValueCapacity = 64;  // longer values show their first 63 characters

// The section's key names, each followed by a blank.
std::string ReadKeyNames(const char* iniPath) {
  std::uint32_t capacity = kKeyListStep;
  std::vector<char> buffer;
  std::uint32_t count = 0;
  for (;;) {
    buffer.assign(capacity, '\0');
    count = platform::GetPrivateProfileString(kPatientsSection, nullptr, "", buffer.data(), capacity, iniPath);
    if (count < capacity - 2) break;
    capacity += kKeyListStep;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (buffer[i] == '\0') buffer[i] = ' ';
  }
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

}  // namespace

std::string OlmiraPackage::DumpBaseIni() const {
  LibRegistry* registry = LibRegistry::GetInstance();
  LibFilePath path;
  registry->GetDefaultPath("default", nullptr, path);
  // No folder: the stored one cannot be used (trace line); a file of that
  // name elsewhere is not the base INI, so nothing is read.
  const bool hasFolder = path.GetFolderPath()[0] != '\0';
  path.SetFileName(kBaseIniName);
  const std::string iniPath = path.GetFullPath();
  std::string body = iniPath;
  body += '\n';
  if (hasFolder) body += DumpPatientsSection(iniPath.c_str());
  return body;
}

std::string OlmiraPackage::DumpPatientsSection(const char* iniPath) const {
  const std::string names = ReadKeyNames(iniPath);
  std::string lines;
  char value[kValueCapacity];
  // Pieces end at each blank; what follows the last blank is not a piece.
  std::size_t start = 0;
  for (std::size_t blank = names.find(' '); blank != std::string::npos; blank = names.find(' ', start)) {
    const std::string piece = names.substr(start, blank - start);
    start = blank + 1;
    if (piece.empty()) continue;
    platform::GetPrivateProfileString(kPatientsSection, piece.c_str(), "0", value, kValueCapacity, iniPath);
    lines += '\t';
    lines += piece;
    lines += '\t';
    lines += value;
    lines += '\n';
  }
  return lines;
}

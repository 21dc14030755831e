// olmira-reg check: what stands in the way of the suite's users on this
// machine, as this user sees it: both hives, the system folder with the
// editor hand-off file, and the default session's data folder with the base
// INI file and its lock.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/Ini.h"
#include "Platform/Registry.h"
#include "Platform/SharedFiles.h"
#include "RegCommands.h"
#include "olmira-reg/RegFile.h"

namespace olmirareg {
namespace {

// Checks, for the running user, whether both hives open and can be written, and whether the shared
// system folder, the default session's data folder and the files the suite replaces in them can be
// used. Check runs the steps in a fixed order: machine hive, user hive, system folder, then the
// data folder recorded under the default session key, which may be missing. A single Findings
// object is shared by every step; it prints each line and counts problems, and only that count
// chooses the exit status.
constexpr const char* kDefaultSessionKey = "Software\\Trabeq\\OLMIRA\\Sessions\\default";

// Prints and counts the check's output: notes and problems go to the output stream with an aligned
// label, and only problems raise the count that Check turns into an exit status.
class Findings {
 public:
  explicit Findings(Streams streams) : m_streams(streams) {}
  void Note(const std::string& text) { m_streams.out << "  note     " << text << '\n'; }
  void Problem(const std::string& text) {
    m_streams.out << "  PROBLEM  " << text << '\n';
    ++m_problems;
  }
  // Each platform finding becomes a problem or a note by its own flag, so the platform checks
  // decide how serious it is.
  void Add(const std::vector<platform::SharedFinding>& findings) {
    for (const platform::SharedFinding& finding : findings) {
      if (finding.problem) {
        Problem(finding.text);
      } else {
        Note(finding.text);
      }
    }
  }
  void Heading(const std::string& text) { m_streams.out << text << '\n'; }
  int problems() const { return m_problems; }

 private:
  Streams m_streams;
  int m_problems = 0;
};

void CheckHive(platform::HKEY root, const char* name, Findings* findings) {
  const std::string path = platform::RegHivePath(root);
  findings->Heading(std::string(name) + " hive '" + path + "'");
  std::string problem;
  const platform::LSTATUS status = platform::RegCheckHive(root, &problem);
  if (status != platform::ERROR_SUCCESS) {
    // The status text alone ends with a period; with a detail from the platform it reads as the
    // status, a colon and that detail.
    findings->Problem(regfile::DescribeStatus(status) + (problem.empty() ? "." : ": " + problem));
    return;
  }
  // Writability is asked only once the hive proved usable; a read-only hive is reported as a note,
  // not a problem.
  findings->Note(platform::RegHiveWritable(root) ? "Readable and writable by this user."
                                                 : "Readable; read-only for this user.");
}

// The data folder recorded for the session "default" (the user's, else the
// machine's), or "".
std::string DefaultDataFolder() {
  // The user's hive is read first, so a path recorded there wins over the machine's.
  for (platform::HKEY root : {platform::HKEY_CURRENT_USER, platform::HKEY_LOCAL_MACHINE}) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(root, kDefaultSessionKey, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
      continue;
    }
    char text[1024] = {};
    // One byte short of the buffer, so the text stays zero-terminated even when the value fills
    // all the space.
    std::uint32_t size = sizeof text - 1;
    const bool found = platform::RegQueryValueEx(key, "DefaultPath", nullptr, reinterpret_cast<std::uint8_t*>(text),
                                                 &size) == platform::ERROR_SUCCESS;
    platform::RegCloseKey(key);
    // An empty or unreadable value falls through to the machine hive instead of ending the search.
    if (found && text[0] != '\0') return text;
  }
  return {};
}

// A folder every user writes and one file of it that the suite replaces.
void CheckSharedPlace(const std::string& heading, std::string folder, const char* fileName, Findings* findings) {
  findings->Heading(heading);
  // One trailing slash is dropped, so the file path gets a single separator and the folder check
  // sees the plain folder.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string file = folder + "/" + fileName;
  findings->Add(platform::CheckSharedFolder(folder));
  findings->Add(platform::CheckSharedFile(file));
  std::string problem;
  if (!platform::CheckProfileWritable(file.c_str(), &problem)) findings->Problem(problem);
}

}  // namespace

int Check(Streams streams) {
  Findings findings(streams);
  CheckHive(platform::HKEY_LOCAL_MACHINE, "Machine", &findings);
  CheckHive(platform::HKEY_CURRENT_USER, "User", &findings);
  CheckSharedPlace("System folder (editor hand-off file)", platform::GetSystemFolder(), "tonvisca.ini", &findings);
  const std::string data = DefaultDataFolder();
  if (data.empty()) {
    findings.Heading("Data folder of the session 'default'");
    findings.Note("None is recorded yet: the first program of the suite chooses it.");
  } else {
    CheckSharedPlace("Data folder of the session 'default' (patient counters)", data, "OlmiraBase.ini", &findings);
    // The lock file beside the base INI gets only the shared-file check, without the folder and
    // writability checks.
    findings.Add(platform::CheckSharedFile((data.back() == '/' ? data : data + "/") + "OlmiraBase.ini.lock"));
  }
  if (findings.problems() == 0) {
    streams.out << "No problem found.\n";
    return kExitSuccess;
  }
  streams.out << findings.problems() << (findings.problems() == 1 ? " problem" : " problems")
              << " found; see \"Several users\" in the README.\n";
  return kExitFailure;
}

}  // namespace olmirareg

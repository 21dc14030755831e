#pragma once
// Fixtures of the desktop tool's tests: captured message boxes, the tool
// started on private registry hives, and a look at the view's fonts.

#include <QFont>
#include <QFontInfo>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <ctime>
#include <string>
#include <vector>

#include "OlmiraPackageCheckApp.h"
#include "Platform/MessageBox.h"
#include "Platform/Registry.h"
#include "TestSupport.h"

// Every message box shown while it lives is recorded and answered with OK.
class MessageBoxCapture {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned style = 0;
  };
  MessageBoxCapture() {
    m_previous = platform::SetMessageBoxHandler([this](const char* text, const char* caption, unsigned style) {
      m_boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", style});
      return platform::IDOK;
    });
  }
  ~MessageBoxCapture() { platform::SetMessageBoxHandler(std::move(m_previous)); }
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  const std::vector<Box>& boxes() const { return m_boxes; }
  bool Saw(const std::string& piece) const {
    for (const Box& box : m_boxes) {
      if (box.text.find(piece) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() { m_boxes.clear(); }

 private:
  std::vector<Box> m_boxes;
  platform::MessageBoxHandler m_previous;
};

inline void SetMachineString(const char* keyPath, const char* name, const std::string& value) {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath, nullptr, platform::KEY_ALL_ACCESS, &key) !=
      platform::ERROR_SUCCESS) {
    return;
  }
  platform::RegSetValueEx(key, name, platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(value.c_str()),
                          static_cast<std::uint32_t>(value.size() + 1));
  platform::RegCloseKey(key);
}

// A small installation in the hives' folder (an application folder with one
// program and one library, the default session's data folder with the base
// INI file), so that an analysis reads and makes nothing outside the test's folder.
inline void SeedInstallation(const testsupport::PrivateHives& hives) {
  const std::string root = hives.dir().str();
  hives.dir().WriteFile("apps/Olmira.exe", "MZ");
  hives.dir().WriteFile("apps/OlmiraLib.dll", "MZ");
  hives.dir().WriteFile("Records/OlmiraBase.ini", "[Patients]\nCount=2\n");
  SetMachineString("Software\\Trabeq\\OLMIRA", "PathApplications", root + "/apps");
  SetMachineString("Software\\Trabeq\\OLMIRA\\Sessions\\default", "DefaultPath", root + "/Records/");
}

// The tool started with `arguments` on a small installation of its own;
// questions that would need a user are answered "no file" / "discard" unless
// a test says otherwise.
struct RunningTool {
  explicit RunningTool(const QStringList& arguments = {}) {
    SeedInstallation(hives);
    app.Prompts().openFileName = [](QWidget*) { return QString(); };
    app.Prompts().saveFileName = [](QWidget*, const QString&) { return QString(); };
    app.Prompts().pictureFileName = [](QWidget*) { return QString(); };
    app.Prompts().saveChanges = [](QWidget*, const QString&) { return QMessageBox::Discard; };
    app.Prompts().pageSetup = [](QWidget*, QPrinter*) { return false; };
    started = app.InitInstance(arguments);
  }

  testsupport::PrivateHives hives;
  MessageBoxCapture boxes;
  COlmiraPackageCheckApp app;
  bool started = false;
};

// The font each stretch of text shows in: its own format, completed by the
// content's default font. One entry per fragment that holds text.
inline std::vector<QFont> EffectiveFonts(const QTextDocument& document) {
  std::vector<QFont> fonts;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (!it.fragment().text().trimmed().isEmpty()) {
        fonts.push_back(it.fragment().charFormat().font().resolve(document.defaultFont()));
      }
    }
  }
  return fonts;
}

// "Courier New" at 8 points, or the installed font the system shows for it.
inline bool IsReportFont(const QFont& font) {
  return font.family() == QLatin1String("Courier New") && font.pointSizeF() == 8.0 && !font.bold() &&
         QFontInfo(font).fixedPitch();
}

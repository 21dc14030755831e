#pragma once
// COlmiraPackageCheckApp: the tool's start-up and end, and the commands the
// application handles (New, Open, recent files, Print Setup, About; Exit
// closes the main window, which asks to save first).
//
// Start-up (InitInstance), in this order: the program's name and settings
// key; the suite's settings registry "OLMIRA" (without it the tool cannot
// run: a message box, and the tool ends); the recent-file list of 4 entries
// from the program's profile; the one document, its main window and view;
// the command line (a new document, a file to open, or a file to print
// without showing the window); the main window shown.
//
// The object owns the settings registry, the document, the main window with
// its view, and the printer settings, for the tool's whole run. It needs a
// QApplication. Several objects may be made one after another in a process
// (tests do), never two at once.
//
// Thread-safety: user-interface thread only.

#include <memory>

#include <QObject>
#include <QStringList>

#include "CommandLineInfo.h"
#include "RecentFileList.h"
#include "SettingsRegistry.h"
#include "UserPrompts.h"

class CMainFrame;
class COlmiraPackageCheckDoc;
class COlmiraPackageCheckView;
class QPrinter;

class COlmiraPackageCheckApp : public QObject {
  Q_OBJECT

 public:
  static const char* const kAppName;       // "OlmiraPackageCheck"
  static const char* const kSettingsKey;   // "Trabeq"
  static const char* const kProductName;   // "OLMIRA"

  COlmiraPackageCheckApp();
  ~COlmiraPackageCheckApp() override;
  COlmiraPackageCheckApp(const COlmiraPackageCheckApp&) = delete;
  COlmiraPackageCheckApp& operator=(const COlmiraPackageCheckApp&) = delete;

  // Starts the tool for `arguments` (those after the program name). True when
  // the main window is up and the event loop is to run; false when the tool
  // is to end at once, with GetExitCode() telling how it went (0 after the
  // print verbs printed, non-zero on failure).
  bool InitInstance(const QStringList& arguments);
  int GetExitCode() const { return m_exitCode; }

  // ----- Commands -----
  void OnFileNew();
  void OnFileOpen();
  // Opens `path` into the document (after the unsaved-changes question) and
  // puts it first in the recent-file list. False when it could not be opened.
  bool OpenDocumentFile(const QString& path);
  void OnOpenRecentFile(int index);
  void OnFilePrintSetup();
  void OnAppAbout();

  // ----- Parts, for the tool's own wiring and for tests -----
  CMainFrame* GetMainFrame() const { return m_pMainWnd.get(); }
  COlmiraPackageCheckDoc* GetDocument() const { return m_document.get(); }
  COlmiraPackageCheckView* GetView() const { return m_view; }
  const CRecentFileList& GetRecentFileList() const { return m_recentFiles; }
  QPrinter* GetPrinter() const { return m_printer.get(); }
  // Replaceable questions and dialogs (tests answer them).
  UserPrompts& Prompts() { return m_prompts; }
  bool HasSettingsRegistry() const { return m_pRegistry != nullptr; }

 private:
  bool CreateDocumentWindow();
  bool ProcessShellCommand(const CCommandLineInfo& info);
  bool PrintFile(const CCommandLineInfo& info);
  void RunAutomation(const CCommandLineInfo& info);
  void UpdateTitle();
  void ShowError(const QString& text) const;

  // Declared first: deleted last, after everything that may use it.
  SettingsRegistryPtr m_pRegistry;
  CRecentFileList m_recentFiles;
  UserPrompts m_prompts;
  std::unique_ptr<QPrinter> m_printer;
  std::unique_ptr<COlmiraPackageCheckDoc> m_document;
  // Deleted before the document, whose content its view shows.
  std::unique_ptr<CMainFrame> m_pMainWnd;
  COlmiraPackageCheckView* m_view = nullptr;  // owned by the main window
  int m_exitCode = 1;
};

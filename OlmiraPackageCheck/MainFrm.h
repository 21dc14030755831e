#pragma once
// CMainFrame: the main window. It holds the report view, the menus (File,
// Edit, View, Help), the main toolbar (New, Package analysis, Save | Print |
// About; flat buttons with tool tips, movable to any side or floating) and
// the status bar (message pane, CAP, NUM and SCRL indicators).
//
// The frame makes every command of the tool as a QAction that carries its
// command identifier as data(): its text, keys, status-bar prompt, tool tip
// and image are set in one place, the setup functions below. The document,
// the view and the application connect the commands they handle; the frame
// handles the Toolbar and Status Bar toggles and the pane switching keys.
//
// Thread-safety: user-interface thread only.

#include <functional>
#include <map>

#include <QMainWindow>

#include "Platform/Object.h"

class CRecentFileList;
class QLabel;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow, public platform::LibObject {
  Q_OBJECT
  OLMIRA_RUNTIME_CLASS(CMainFrame)

 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Makes the commands, menus, toolbar and status bar. When a bar cannot be
  // made, writes "Failed to create toolbar\n" or "Failed to create status
  // bar\n" to the debug trace and returns false: the window is not usable.
  bool OnCreate();

  // The command with this identifier. REQUIRES: it is one of the tool's commands.
  QAction* GetAction(int id) const;
  // Null for an identifier the frame does not know.
  QAction* FindAction(int id) const;
  QToolBar* GetToolBar() const { return m_wndToolBar; }

  // The text the status bar's message pane shows now: the prompt of the
  // command under the pointer, or "Ready".
  QString GetMessageText() const;
  // Lights or greys a lock-key indicator (ID_INDICATOR_CAPS, _NUM, _SCRL).
  // Qt does not report the lock keys' state on X11, Wayland or offscreen, so
  // there the indicators stay grey unless a platform hook calls this.
  void SetIndicator(int id, bool on);
  bool IsIndicatorOn(int id) const;

  // The report view fills the window.
  void SetView(QWidget* view);
  // "<title> - OlmiraPackageCheck", with the modified mark Qt shows.
  void SetDocumentTitle(const QString& title, bool modified);
  // Rebuilds the recent-file entries of the File menu.
  void SetRecentFiles(const CRecentFileList& list);
  // Shows, for as long as the window lives, that this user cannot write the
  // files every user's programs share (`problems`: one sentence a line).
  void ShowSharedFileWarning(const QString& problems);
  // Asked before the window closes; closing stops when it returns false.
  void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 signals:
  // A recent-file entry was chosen (0: the newest).
  void recentFileChosen(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* AddCommand(int id, const QString& text, const char* prompt, const QList<QKeySequence>& keys = {});
  void CreateFileCommands();
  void CreateEditCommands();
  void CreateViewCommands();
  void CreateHelpCommands();
  void CreateMenus();
  bool CreateToolBar();
  bool CreateStatusBar();
  QLabel* AddIndicator(int id, const QString& text);

  std::map<int, QAction*> m_actions;
  std::map<int, QLabel*> m_indicators;
  QToolBar* m_wndToolBar = nullptr;
  QLabel* m_idleMessage = nullptr;
  QMenu* m_fileMenu = nullptr;
  QAction* m_recentPlaceholder = nullptr;
  QList<QAction*> m_recentActions;
  std::function<bool()> m_closeGuard;
};

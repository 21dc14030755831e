/*
 * Builds the main window. OnCreate first makes every command as a QAction, registered in m_actions
 * under its identifier. It then builds the toolbar, the status bar and the menus, which fetch
 * those actions by identifier. The commands must therefore exist before any bar or menu is built.
 * The recent-file entries are a fixed set of hidden actions that SetRecentFiles fills in, and
 * choosing one emits recentFileChosen with its index. The status bar holds a stretching idle label
 * plus permanent panes kept in m_indicators. A close request goes through the optional close
 * guard.
 */
#include "MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

#include "BundledResources.h"
#include "CommandIds.h"
#include "Platform/Trace.h"
#include "RecentFileList.h"

namespace {

// Text of the idle label. GetMessageText returns it when no prompt is shown.
const char* const kIdleMessage = "Ready";

// A bundled toolbar image, preferring the desktop theme's icon of that name.
// Null when the bundled image is missing.
QIcon ToolbarIcon(const char* themeName, const char* bundled) {
  // The bundled pixmap is loaded first and is the fallback. A theme icon replaces it only when
  // themeName is non-null and the theme has that name. A missing bundled image gives a null icon
  // even when the theme has one.
  const QPixmap pixmap(QString::fromLatin1(bundled));
  if (pixmap.isNull()) return {};
  const QIcon fallback(pixmap);
  return themeName != nullptr ? QIcon::fromTheme(QLatin1String(themeName), fallback) : fallback;
}

}  // namespace

// Only the size is set here. No command, bar or menu exists until OnCreate runs.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) { resize(900, 650); }

CMainFrame::~CMainFrame() = default;

// The order matters: the toolbar and the menus call GetAction, which asserts that the command
// already exists. A bar failure returns before any menu is made.
bool CMainFrame::OnCreate() {
  CreateFileCommands();
  CreateEditCommands();
  CreateViewCommands();
  CreateHelpCommands();
  if (!CreateToolBar()) {
    OLMIRA_TRACE("Failed to create toolbar\n");
    return false;
  }
  if (!CreateStatusBar()) {
    OLMIRA_TRACE("Failed to create status bar\n");
    return false;
  }
  CreateMenus();
  return true;
}

// The frame is the parent and owner of each action. A second call with the same identifier
// overwrites its m_actions entry, while the earlier action stays on the window.
QAction* CMainFrame::AddCommand(int id, const QString& text, const char* prompt, const QList<QKeySequence>& keys) {
  auto* action = new QAction(text, this);
  action->setData(id);
  if (prompt != nullptr) {
    // The prompt is "status-bar text\ntool tip".
    const QString promptText = QString::fromLatin1(prompt);
    // For example, "Create a new document\nNew" gives the status tip "Create a new document" and
    // the tool tip "New". Without a newline the whole text is the status tip and no tool tip is
    // set.
    const qsizetype split = promptText.indexOf(QLatin1Char('\n'));
    action->setStatusTip(split < 0 ? promptText : promptText.left(split));
    if (split >= 0) action->setToolTip(promptText.mid(split + 1));
  }
  if (!keys.isEmpty()) action->setShortcuts(keys);
  addAction(action);  // keys work while the menu bar is hidden too
  m_actions[id] = action;
  return action;
}

void CMainFrame::CreateFileCommands() {
  using namespace cmd;
  AddCommand(ID_FILE_NEW, QStringLiteral("&New"), "Create a new document\nNew", {QKeySequence(Qt::CTRL | Qt::Key_N)});
  AddCommand(ID_FILE_OPEN, QStringLiteral("&Open..."), "Open an existing document\nOpen",
             {QKeySequence(Qt::CTRL | Qt::Key_O)});
  AddCommand(ID_FILE_SAVE, QStringLiteral("&Save"), "Save the active document\nSave",
             {QKeySequence(Qt::CTRL | Qt::Key_S)});
  AddCommand(ID_FILE_SAVE_AS, QStringLiteral("Save &As..."), "Save the active document with a new name\nSave As");
  AddCommand(ID_FILE_PRINT, QStringLiteral("&Print..."), "Print the active document\nPrint",
             {QKeySequence(Qt::CTRL | Qt::Key_P)});
  AddCommand(ID_FILE_PRINT_DIRECT, QStringLiteral("Print"), nullptr);  // no menu item: the print verbs use it
  AddCommand(ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"), "Display full pages\nPrint Preview");
  AddCommand(ID_FILE_PRINT_SETUP, QStringLiteral("P&rint Setup..."),
             "Change the printer and printing options\nPrint Setup");
  // The placeholder goes through AddCommand for its prompt and window registration. Its identifier
  // is then taken out of the map, so ID_FILE_MRU_FILE1 maps to the first real entry.
  m_recentPlaceholder = AddCommand(ID_FILE_MRU_FILE1, QStringLiteral("Recent File"), "Open this document");
  m_recentPlaceholder->setEnabled(false);
  m_actions.erase(ID_FILE_MRU_FILE1);  // the entries below carry the identifiers
  // The entries get consecutive identifiers from ID_FILE_MRU_FILE1 and stay hidden until
  // SetRecentFiles shows them. Index 0 is the newest.
  for (int i = 0; i < kRecentFileCount; ++i) {
    QAction* entry = AddCommand(ID_FILE_MRU_FILE1 + i, QString(), "Open this document");
    entry->setVisible(false);
    connect(entry, &QAction::triggered, this, [this, i] { emit recentFileChosen(i); });
    m_recentActions.append(entry);
  }
  AddCommand(ID_APP_EXIT, QStringLiteral("E&xit"), "Quit the application; prompts to save documents\nExit");
  AddCommand(ID_PACKAGE_ANALYSIS, QStringLiteral("Package analysis"), "Analyse OLMIRA package\nPackage analysis");
  // Exit closes the window, so it passes through closeEvent and the close guard.
  connect(GetAction(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
}

void CMainFrame::CreateEditCommands() {
  using namespace cmd;
  AddCommand(ID_EDIT_UNDO, QStringLiteral("&Undo"), "Undo the last action\nUndo",
             {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  AddCommand(ID_EDIT_CUT, QStringLiteral("Cu&t"), "Cut the selection and put it on the Clipboard\nCut",
             {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
  AddCommand(ID_EDIT_COPY, QStringLiteral("&Copy"), "Copy the selection and put it on the Clipboard\nCopy",
             {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  AddCommand(ID_EDIT_PASTE, QStringLiteral("&Paste"), "Insert Clipboard contents\nPaste",
             {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
  AddCommand(ID_EDIT_PASTE_SPECIAL, QStringLiteral("Paste &Special..."), nullptr);
  AddCommand(ID_EDIT_SELECT_ALL, QStringLiteral("Select A&ll"), "Select the entire document\nSelect All",
             {QKeySequence(Qt::CTRL | Qt::Key_A)});
  AddCommand(ID_EDIT_FIND, QStringLiteral("&Find..."), "Find the specified text\nFind",
             {QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddCommand(ID_EDIT_REPEAT, QStringLiteral("F&ind Next"), "Repeat the last action\nRepeat", {QKeySequence(Qt::Key_F3)});
  AddCommand(ID_EDIT_REPLACE, QStringLiteral("R&eplace"), "Replace specific text with different text\nReplace",
             {QKeySequence(Qt::CTRL | Qt::Key_H)});
  AddCommand(ID_OLE_INSERT_NEW, QStringLiteral("Insert &New Object..."), nullptr);
  AddCommand(ID_OLE_EDIT_LINKS, QStringLiteral("Lin&ks..."), nullptr);
  AddCommand(ID_OLE_EDIT_PROPERTIES, QStringLiteral("Object P&roperties"), nullptr,
             {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
  // The selected object's verbs go here; pictures have none.
  AddCommand(ID_OLE_VERB_FIRST, QStringLiteral("&Object"), nullptr)->setEnabled(false);
}

void CMainFrame::CreateViewCommands() {
  using namespace cmd;
  QAction* toolbar = AddCommand(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"), "Show or hide the toolbar\nToggle ToolBar");
  QAction* statusBarToggle =
      AddCommand(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"), "Show or hide the status bar\nToggle StatusBar");
  // Both toggles start ticked to match the bars, which are shown when they are made.
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  statusBarToggle->setCheckable(true);
  statusBarToggle->setChecked(true);
  // The toolbar is made after the commands, so the pointer is checked and the toggle does nothing
  // until CreateToolBar succeeds.
  connect(toolbar, &QAction::triggered, this, [this](bool on) {
    if (m_wndToolBar != nullptr) m_wndToolBar->setVisible(on);
  });
  connect(statusBarToggle, &QAction::triggered, this, [this](bool on) { statusBar()->setVisible(on); });

  // One pane only: both keys bring the keyboard focus back to the report view.
  QAction* next = AddCommand(ID_NEXT_PANE, QStringLiteral("Next Pane"), "Switch to the next window pane\nNext Pane",
                             {QKeySequence(Qt::Key_F6)});
  QAction* previous = AddCommand(ID_PREV_PANE, QStringLiteral("Previous Pane"),
                                 "Switch back to the previous window pane\nPrevious Pane",
                                 {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
  // Does nothing while no view has been set.
  const auto focusView = [this] {
    if (centralWidget() != nullptr) centralWidget()->setFocus(Qt::OtherFocusReason);
  };
  connect(next, &QAction::triggered, this, focusView);
  connect(previous, &QAction::triggered, this, focusView);
}

void CMainFrame::CreateHelpCommands() {
  AddCommand(cmd::ID_APP_ABOUT, QStringLiteral("&About OlmiraPackageCheck..."),
             "Display program information, version number and copyright\nAbout");
}

// Every identifier listed must have been added, or GetAction asserts. ID_FILE_PRINT_DIRECT,
// ID_PACKAGE_ANALYSIS and the pane keys have no menu item; they work through the toolbar, keys or
// code.
void CMainFrame::CreateMenus() {
  using namespace cmd;
  m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS}) m_fileMenu->addAction(GetAction(id));
  m_fileMenu->addSeparator();
  for (int id : {ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_SETUP}) m_fileMenu->addAction(GetAction(id));
  m_fileMenu->addSeparator();
  // The placeholder comes just before the entries and is visible only while the recent list is
  // empty.
  m_fileMenu->addAction(m_recentPlaceholder);
  m_fileMenu->addActions(m_recentActions);
  m_fileMenu->addSeparator();
  m_fileMenu->addAction(GetAction(ID_APP_EXIT));

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addAction(GetAction(ID_EDIT_UNDO));
  edit->addSeparator();
  for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_PASTE_SPECIAL, ID_EDIT_SELECT_ALL}) {
    edit->addAction(GetAction(id));
  }
  edit->addSeparator();
  for (int id : {ID_EDIT_FIND, ID_EDIT_REPEAT, ID_EDIT_REPLACE}) edit->addAction(GetAction(id));
  edit->addSeparator();
  for (int id : {ID_OLE_INSERT_NEW, ID_OLE_EDIT_LINKS, ID_OLE_EDIT_PROPERTIES, ID_OLE_VERB_FIRST}) {
    edit->addAction(GetAction(id));
  }

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->addAction(GetAction(ID_VIEW_TOOLBAR));
  view->addAction(GetAction(ID_VIEW_STATUS_BAR));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(GetAction(ID_APP_ABOUT));
}

bool CMainFrame::CreateToolBar() {
  using namespace cmd;
  struct Button {
    int id;
    const char* theme;
    const char* image;
  };
  // Rows appear on the toolbar in this order. ID_SEPARATOR rows add a separator and look up no
  // action. Package analysis has no theme name, so it always uses its bundled image.
  static const Button kButtons[] = {
      {ID_FILE_NEW, "document-new", ":/toolbar/new.png"},
      {ID_PACKAGE_ANALYSIS, nullptr, ":/toolbar/analysis.png"},
      {ID_FILE_SAVE, "document-save", ":/toolbar/save.png"},
      {ID_SEPARATOR, nullptr, nullptr},
      {ID_FILE_PRINT, "document-print", ":/toolbar/print.png"},
      {ID_SEPARATOR, nullptr, nullptr},
      {ID_APP_ABOUT, "help-about", ":/toolbar/about.png"},
  };
  // Called before any ":/toolbar/" image is loaded.
  EnsureBundledResources();
  auto* toolBar = new QToolBar(QStringLiteral("Toolbar"), this);
  toolBar->setObjectName(QStringLiteral("toolbar"));
  toolBar->setProperty("controlId", AFX_IDW_TOOLBAR);
  toolBar->setMovable(true);  // shows the gripper
  toolBar->setFloatable(true);
  toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  toolBar->setIconSize(QSize(16, 16));
  toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const Button& button : kButtons) {
    if (button.id == ID_SEPARATOR) {
      toolBar->addSeparator();
      continue;
    }
    const QIcon icon = ToolbarIcon(button.theme, button.image);
    // On a missing image the toolbar is deleted and m_wndToolBar stays null. Actions already given
    // an icon keep it.
    if (icon.isNull()) {
      delete toolBar;
      return false;
    }
    QAction* action = GetAction(button.id);
    action->setIcon(icon);
    toolBar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, toolBar);
  m_wndToolBar = toolBar;
  // A toolbar closed while floating unticks View > Toolbar.
  connect(toolBar, &QToolBar::visibilityChanged, GetAction(ID_VIEW_TOOLBAR), &QAction::setChecked);
  return true;
}

// Returns true only when three panes are stored in m_indicators. Three distinct identifiers give
// exactly three, while a repeated identifier gives fewer.
bool CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setProperty("controlId", cmd::AFX_IDW_STATUS_BAR);
  // A normal widget: the status bar hides it while a prompt is shown.
  m_idleMessage = new QLabel(QLatin1String(kIdleMessage), bar);
  // A stretch of 1 lets the idle label take the width the permanent panes leave.
  bar->addWidget(m_idleMessage, 1);
  AddIndicator(cmd::ID_INDICATOR_CAPS, QStringLiteral("CAP"));
  AddIndicator(cmd::ID_INDICATOR_NUM, QStringLiteral("NUM"));
  AddIndicator(cmd::ID_INDICATOR_SCRL, QStringLiteral("SCRL"));
  return m_indicators.size() == 3;
}

// Inserted at permanent index 0, so the pane sits left of CAP, NUM and SCRL. Each call adds one
// more pane.
void CMainFrame::ShowSharedFileWarning(const QString& problems) {
  // A pane of its own, so that no prompt or idle text replaces it.
  auto* pane = new QLabel(QStringLiteral("Warning: the suite's shared files cannot be written by this user"),
                          statusBar());
  pane->setObjectName(QStringLiteral("sharedFileWarning"));
  pane->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
  pane->setToolTip(problems.trimmed());
  statusBar()->insertPermanentWidget(0, pane);
}

QLabel* CMainFrame::AddIndicator(int id, const QString& text) {
  auto* pane = new QLabel(text, statusBar());
  pane->setAlignment(Qt::AlignCenter);
  pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Every pane gets at least the width of "SCRL" plus 8 pixels, so all three are equally wide at
  // minimum.
  pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
  pane->setEnabled(false);  // off, or not known
  pane->setProperty("indicatorId", id);
  statusBar()->addPermanentWidget(pane);
  // A repeated identifier would replace the map entry while both labels stay in the bar.
  m_indicators[id] = pane;
  return pane;
}

QAction* CMainFrame::GetAction(int id) const {
  QAction* action = FindAction(id);
  // Unlike FindAction, a missing identifier here is treated as a programming error.
  OLMIRA_ASSERT(action != nullptr);
  return action;
}

QAction* CMainFrame::FindAction(int id) const {
  const auto it = m_actions.find(id);
  return it != m_actions.end() ? it->second : nullptr;
}

QString CMainFrame::GetMessageText() const {
  // currentMessage is the temporary prompt and is empty when none is shown, so the idle label's
  // text is used then.
  const QString prompt = statusBar()->currentMessage();
  return prompt.isEmpty() ? m_idleMessage->text() : prompt;
}

void CMainFrame::SetIndicator(int id, bool on) {
  // An identifier that is not an indicator is ignored.
  if (const auto it = m_indicators.find(id); it != m_indicators.end()) it->second->setEnabled(on);
}

bool CMainFrame::IsIndicatorOn(int id) const {
  const auto it = m_indicators.find(id);
  return it != m_indicators.end() && it->second->isEnabled();
}

void CMainFrame::SetView(QWidget* view) { setCentralWidget(view); }

void CMainFrame::SetDocumentTitle(const QString& title, bool modified) {
  // Qt shows its modified mark in place of "[*]" while windowModified is true. For example,
  // "report.txt" gives "report.txt[*] - " followed by the application name.
  setWindowTitle(QStringLiteral("%1[*] - %2").arg(title, QApplication::applicationName()));
  setWindowModified(modified);
}

void CMainFrame::SetRecentFiles(const CRecentFileList& list) {
  const QStringList& entries = list.Entries();
  // With two entries, slots 0 and 1 get the menu text and the full path as tool tip, and later
  // slots are hidden and cleared. Entries beyond the number of slots are not shown.
  m_recentPlaceholder->setVisible(entries.isEmpty());
  for (int i = 0; i < m_recentActions.size(); ++i) {
    QAction* entry = m_recentActions[i];
    const bool used = i < entries.size();
    entry->setVisible(used);
    entry->setText(used ? list.MenuText(i) : QString());
    entry->setToolTip(used ? entries[i] : QString());
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Without a guard the close goes ahead. A guard that returns false keeps the window open.
  if (m_closeGuard && !m_closeGuard()) {
    event->ignore();
    return;
  }
  event->accept();
}

// These checks hold only after OnCreate has built both the toolbar and the idle label.
void CMainFrame::AssertValid() const {
  LibObject::AssertValid();
  OLMIRA_ASSERT(m_wndToolBar != nullptr);
  OLMIRA_ASSERT(m_idleMessage != nullptr);
}

void CMainFrame::Dump(platform::DumpContext& context) const {
  LibObject::Dump(context);
  // The count leaves out the recent-file placeholder, which was removed from the map.
  context << "  " << static_cast<long long>(m_actions.size()) << " commands\n";
}

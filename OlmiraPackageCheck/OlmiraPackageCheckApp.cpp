/*
 * Starts the tool and handles the commands that belong to the application rather than to the
 * document or view. InitInstance sets the names, opens the settings registry, reads the recent
 * files, builds the document, frame and view in CreateDocumentWindow, and then acts on the parsed
 * command line through ProcessShellCommand and RunAutomation. The frame's actions and the
 * document's signals are connected here. This keeps the title and the recent-file list following
 * the document. Every command that replaces the content asks the document's SaveModified first and
 * stops when it returns false.
 */
#include "OlmiraPackageCheckApp.h"

#include <QAction>
#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

#include <string>

#include "AboutDlg.h"
#include "BundledResources.h"
#include "CommandIds.h"
#include "MainFrm.h"
#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackageCheckDoc.h"
#include "OlmiraPackageCheckView.h"
#include "Platform/MessageBox.h"
#include "Platform/Trace.h"

namespace {

const char* const kRegistryFailure = "Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA";
// The timer fires only once the event loop runs, after InitInstance has shown the main window, so
// the grab captures the shown window.
constexpr int kScreenshotDelayMs = 300;
// View margins are kept in twips and the printer's in points; for example, 1440 twips / 20 = 72
// points, one inch.
constexpr double kTwipsPerPoint = 20.0;

}  // namespace

const char* const COlmiraPackageCheckApp::kAppName = "OlmiraPackageCheck";
const char* const COlmiraPackageCheckApp::kSettingsKey = "Trabeq";
const char* const COlmiraPackageCheckApp::kProductName = "OLMIRA";

COlmiraPackageCheckApp::COlmiraPackageCheckApp()
    : m_recentFiles(cmd::kRecentFileCount), m_prompts(UserPrompts::Dialogs()) {
  EnsureBundledResources();
}

COlmiraPackageCheckApp::~COlmiraPackageCheckApp() {
  // The closer is cleared first because its lambda holds a raw pointer to the frame deleted on the
  // next line. The frame, and with it the view, goes before the document the view shows.
  LibApplication::SetMainWindowCloser({});
  m_pMainWnd.reset();
  m_document.reset();
}

bool COlmiraPackageCheckApp::InitInstance(const QStringList& arguments) {
  // Every early return below leaves this 1, so a failed start reports failure.
  m_exitCode = 1;
  // The program's name and settings key: its profile (the recent-file list
  // among it) lives under HKEY_CURRENT_USER\Software\Trabeq\OlmiraPackageCheck.
  LibApplication::SetName(kAppName);
  LibApplication::SetRegistryKey(kSettingsKey);
  QCoreApplication::setApplicationName(QLatin1String(kAppName));
  QCoreApplication::setOrganizationName(QLatin1String(kSettingsKey));
  QGuiApplication::setDesktopFileName(QStringLiteral("olmira-package-check"));
  QApplication::setWindowIcon(ApplicationIcon());

  m_pRegistry = CreateSettingsRegistry(kProductName);
  // Without the registry the tool cannot run: the user is told and InitInstance fails.
  if (m_pRegistry == nullptr) {
    platform::MessageBox(kRegistryFailure, kAppName, platform::MB_OK);
    return false;
  }

  m_recentFiles.ReadList();

  // The document and view must exist before the command line is acted on, since every shell
  // command opens or prints through them.
  if (!CreateDocumentWindow()) return false;
  // A hand-off or counter that cannot be written would fail later without a
  // word in the suite's programs: say so now.
  if (std::string problems; !m_pRegistry->CheckSharedFiles(&problems)) {
    OLMIRA_TRACE("Shared files: %s", problems.c_str());
    m_pMainWnd->ShowSharedFileWarning(QString::fromStdString(problems));
  }

  const CCommandLineInfo info = CCommandLineInfo::Parse(arguments);
  for (const QString& option : info.ignoredOptions) {
    OLMIRA_TRACE("Ignoring the unknown command-line option '%s'\n", option.toLocal8Bit().constData());
  }
  // Unknown options were only traced above, but a parse error ends the tool.
  if (!info.error.isEmpty()) {
    ShowError(info.error);
    return false;
  }
  // False here also covers the print verbs, which end the tool with the exit code PrintFile left.
  if (!ProcessShellCommand(info)) return false;

  m_pMainWnd->show();
  // Set before RunAutomation because a screenshot run ends through QCoreApplication::exit with its
  // own code.
  m_exitCode = 0;
  RunAutomation(info);
  return true;
}

bool COlmiraPackageCheckApp::CreateDocumentWindow() {
  // The document is made before the frame. If the frame cannot be created, only the frame is
  // dropped, and the caller ends the tool.
  m_document = std::make_unique<COlmiraPackageCheckDoc>();
  m_pMainWnd = std::make_unique<CMainFrame>();
  if (!m_pMainWnd->OnCreate()) {
    m_pMainWnd.reset();
    return false;
  }
  CMainFrame* frame = m_pMainWnd.get();
  m_view = new COlmiraPackageCheckView(m_document.get(), frame);
  frame->SetView(m_view);
  // The printer is created here, once per window, and is kept for the whole run, so Print Setup
  // choices carry over to later prints.
  m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  m_view->SetPrinter(m_printer.get());

  // The document's save questions and file dialogs are parented to this frame.
  m_document->SetPrompts(&m_prompts, frame);
  m_document->ConnectCommands(*frame);
  m_view->ConnectCommands(*frame, &m_prompts);
  connect(frame->GetAction(cmd::ID_FILE_NEW), &QAction::triggered, this, &COlmiraPackageCheckApp::OnFileNew);
  connect(frame->GetAction(cmd::ID_FILE_OPEN), &QAction::triggered, this, &COlmiraPackageCheckApp::OnFileOpen);
  connect(frame->GetAction(cmd::ID_FILE_PRINT_SETUP), &QAction::triggered, this,
          &COlmiraPackageCheckApp::OnFilePrintSetup);
  connect(frame->GetAction(cmd::ID_APP_ABOUT), &QAction::triggered, this, &COlmiraPackageCheckApp::OnAppAbout);
  connect(frame, &CMainFrame::recentFileChosen, this, &COlmiraPackageCheckApp::OnOpenRecentFile);
  // The frame closes only when SaveModified returns true; a cancel or a failed save keeps it open.
  frame->SetCloseGuard([this] { return m_document->SaveModified(); });

  connect(m_document.get(), &COlmiraPackageCheckDoc::titleChanged, this, &COlmiraPackageCheckApp::UpdateTitle);
  // Every successful open or save emits pathNameChanged, so this is the one place the recent-file
  // list gains entries and the menu is rebuilt.
  connect(m_document.get(), &COlmiraPackageCheckDoc::pathNameChanged, this, [this](const QString& path) {
    m_recentFiles.Add(path);
    m_pMainWnd->SetRecentFiles(m_recentFiles);
  });
  frame->SetRecentFiles(m_recentFiles);
  // The lambda captures the raw frame pointer, which is why the destructor clears the closer
  // before deleting the frame.
  LibApplication::SetMainWindowCloser([frame] { frame->close(); });
  return true;
}

// True only when the main window is to be shown. A file that cannot be opened ends the tool with
// exit code 1, after the document has shown why.
bool COlmiraPackageCheckApp::ProcessShellCommand(const CCommandLineInfo& info) {
  switch (info.shellCommand) {
    case CCommandLineInfo::Shell::FileNew:
      m_document->OnNewDocument();
      m_view->OnInitialUpdate();
      return true;
    case CCommandLineInfo::Shell::FileOpen:
      if (!m_document->OnOpenDocument(info.fileName)) return false;
      m_view->OnInitialUpdate();
      return true;
    case CCommandLineInfo::Shell::FilePrint:
    case CCommandLineInfo::Shell::FilePrintTo:
      // The file is printed without showing the window; then the tool ends.
      if (m_document->OnOpenDocument(info.fileName)) {
        m_view->OnInitialUpdate();
        m_exitCode = PrintFile(info) ? 0 : 1;
      }
      return false;
  }
  // Any other command value ends the tool with the exit code still 1.
  return false;
}

bool COlmiraPackageCheckApp::PrintFile(const CCommandLineInfo& info) {
  if (info.shellCommand == CCommandLineInfo::Shell::FilePrintTo) {
    // Print To needs the named printer to be installed. Plain Print uses the printer's default, so
    // it needs a default printer.
    if (QPrinterInfo::printerInfo(info.printerName).isNull()) {
      ShowError(QStringLiteral("The printer %1 is not installed.").arg(info.printerName));
      return false;
    }
    m_printer->setPrinterName(info.printerName);
  } else if (QPrinterInfo::defaultPrinter().isNull()) {
    ShowError(QStringLiteral("No default printer is installed."));
    return false;
  }
  return m_view->OnFilePrintDirect();
}

void COlmiraPackageCheckApp::RunAutomation(const CCommandLineInfo& info) {
  // A screenshot run has nobody to answer message boxes: their texts go to standard error.
  if (!info.screenshotPath.isEmpty()) platform::SetMessageBoxHandler({});
  if (info.analyseOnStart) m_view->OnPackageAnalysis();
  if (info.screenshotPath.isEmpty()) return;
  const QString path = info.screenshotPath;
  // The path is copied into the lambda. Because the timer's context is this object, the lambda is
  // not run if the application object is gone first.
  QTimer::singleShot(kScreenshotDelayMs, this, [this, path] {
    const bool saved = m_pMainWnd->grab().save(path, "PNG");
    if (!saved) ShowError(QStringLiteral("Cannot save the screenshot %1.").arg(path));
    m_document->SetModifiedFlag(false);  // automation ends without questions
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

void COlmiraPackageCheckApp::OnFileNew() {
  // A cancel or failed save leaves the current document as it is.
  if (!m_document->SaveModified()) return;
  m_document->OnNewDocument();
  m_view->OnInitialUpdate();
}

void COlmiraPackageCheckApp::OnFileOpen() {
  // Empty when no open prompt is set or the user cancels, and then nothing is opened.
  const QString path = m_prompts.openFileName ? m_prompts.openFileName(m_pMainWnd.get()) : QString();
  if (!path.isEmpty()) OpenDocumentFile(path);
}

// The move to the head of the recent-file list happens through the document's pathNameChanged
// signal, not here.
bool COlmiraPackageCheckApp::OpenDocumentFile(const QString& path) {
  if (!m_document->SaveModified()) return false;
  if (!m_document->OnOpenDocument(path)) return false;
  m_view->OnInitialUpdate();
  return true;
}

void COlmiraPackageCheckApp::OnOpenRecentFile(int index) {
  const QStringList& entries = m_recentFiles.Entries();
  // An index outside the list is ignored.
  if (index < 0 || index >= entries.size()) return;
  // The path is copied before SaveModified because a save emits pathNameChanged, which changes the
  // list that `entries` refers to.
  const QString path = entries[index];
  if (!m_document->SaveModified()) return;
  if (m_document->OnOpenDocument(path)) {
    m_view->OnInitialUpdate();
    return;
  }
  // An entry that no longer opens leaves the list.
  m_recentFiles.Remove(index);
  m_pMainWnd->SetRecentFiles(m_recentFiles);
}

void COlmiraPackageCheckApp::OnFilePrintSetup() {
  // The dialog opens on the margins the view prints with, and the margins
  // the user sets there are the ones printing and preview use from then on.
  m_printer->setFullPage(false);
  // The view's margins go to the printer first, so the dialog opens on them.
  m_printer->setPageMargins(m_view->GetPageMargins() / kTwipsPerPoint, QPageLayout::Point);
  // Without a page-setup prompt, or when the dialog is cancelled, the view keeps its margins.
  if (!m_prompts.pageSetup || !m_prompts.pageSetup(m_pMainWnd.get(), m_printer.get())) return;
  // Points back to twips: 72 points become 1440 twips.
  m_view->SetPageMargins(m_printer->pageLayout().margins(QPageLayout::Point) * kTwipsPerPoint);
}

void COlmiraPackageCheckApp::OnAppAbout() {
  CAboutDlg about(m_pMainWnd.get());
  about.exec();
}

void COlmiraPackageCheckApp::UpdateTitle() {
  // Checking the main window keeps a title change that arrives while no main window exists from
  // dereferencing null.
  if (m_pMainWnd) m_pMainWnd->SetDocumentTitle(m_document->GetTitle(), m_document->IsModified());
}

void COlmiraPackageCheckApp::ShowError(const QString& text) const {
  const QByteArray utf8 = text.toUtf8();
  // Going through the platform layer lets the installed handler decide how the error shows,
  // including the screenshot run with no handler.
  platform::MessageBox(utf8.constData(), kAppName, platform::MB_OK | platform::MB_ICONSTOP);
}

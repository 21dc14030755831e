// Start-up, the command line, the recent-file list and the unsaved-changes
// question of the desktop tool.

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QTest>

#include <cstdlib>

#include "CommandIds.h"
#include "CommandLineInfo.h"
#include "DesktopTestSupport.h"
#include "MainFrm.h"
#include "OlmiraLib/LibApplication.h"
#include "OlmiraPackageCheckDoc.h"
#include "OlmiraPackageCheckView.h"
#include "Platform/Registry.h"
#include "Platform/Trace.h"
#include "RtfWriter.h"

// Registering the enum as a metatype lets parsesTheCommandLine_data hold it in a column and
// parsesTheCommandLine fetch it with QFETCH.
Q_DECLARE_METATYPE(CCommandLineInfo::Shell)

namespace {

QString WriteFile(const testsupport::TempDir& dir, const std::string& name, const std::string& content) {
  return QString::fromStdString(dir.WriteFile(name, content).string());
}

// Builds the smallest report the writer makes, one paragraph with one run of `text`, so the tool
// has a real RTF file to open.
std::string ReportRtf(const std::string& text) {
  RichText rich;
  rich.paragraphs.push_back({});
  RichTextRun run;
  run.text = text;
  rich.paragraphs.back().runs.push_back(run);
  return WriteRtf(rich);
}

}  // namespace

class DesktopAppTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithAnEmptyUntitledDocument() {
    RunningTool tool;
    QVERIFY(tool.started);
    QCOMPARE(tool.app.GetExitCode(), 0);
    QVERIFY(tool.app.HasSettingsRegistry());
    CMainFrame* frame = tool.app.GetMainFrame();
    QVERIFY(frame->isVisible());
    // "[*]" is where Qt shows the modified mark, so this title also says the fresh document counts
    // as unchanged.
    QCOMPARE(frame->windowTitle(), QStringLiteral("Untitled[*] - OlmiraPackageCheck"));
    QVERIFY(!frame->isWindowModified());
    COlmiraPackageCheckView* view = tool.app.GetView();
    QVERIFY(view->document()->isEmpty());
    QVERIFY(tool.boxes.boxes().empty());

    // Typed text shows in the report font.
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("typed"));
    QCOMPARE(view->toPlainText(), QStringLiteral("typed"));
    // Exactly one entry means the typed word became a single text fragment, and that fragment
    // resolves to the report font.
    const std::vector<QFont> fonts = EffectiveFonts(*view->document());
    QCOMPARE(fonts.size(), std::size_t(1));
    QVERIFY2(IsReportFont(fonts[0]), qPrintable(fonts[0].toString()));
    QVERIFY(frame->isWindowModified());
  }

  void startsWithTheFileNamedOnTheCommandLine() {
    testsupport::TempDir dir;
    // The file name has a space and no extension; the title shows it as given, while the document
    // path and the first recent entry hold the absolute path.
    const QString path = WriteFile(dir, "saved report", ReportRtf("OLMIRA PACKAGE CHECKING\n"));
    RunningTool tool({path});
    QVERIFY(tool.started);
    QCOMPARE(tool.app.GetView()->toPlainText(), QStringLiteral("OLMIRA PACKAGE CHECKING\n"));
    QCOMPARE(tool.app.GetMainFrame()->windowTitle(), QStringLiteral("saved report[*] - OlmiraPackageCheck"));
    QCOMPARE(tool.app.GetDocument()->GetPathName(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(tool.app.GetRecentFileList().Entries().value(0), QFileInfo(path).absoluteFilePath());
  }

  // A file that cannot be opened ends start-up: InitInstance fails, the exit code is non-zero, one
  // box explains why, and the frame is never shown.
  void endsWhenTheFileCannotBeOpened() {
    testsupport::TempDir dir;
    RunningTool tool({QString::fromStdString(dir.str() + "/missing")});
    QVERIFY(!tool.started);
    QVERIFY(tool.app.GetExitCode() != 0);
    QVERIFY(tool.boxes.Saw("Cannot open the file"));
    QVERIFY(!tool.app.GetMainFrame()->isVisible());
  }

  void unknownOptionsAreIgnoredWithATraceLine() {
    std::string trace;
    // The sink is swapped before the tool starts, and restored only after the inner block has
    // destroyed the tool, so every line the tool traces lands in `trace` while that string is
    // still alive.
    const platform::TraceSink previous =
        platform::SetTraceSink([&trace](std::string_view line) { trace.append(line); });
    {
      RunningTool tool({QStringLiteral("--frobnicate")});
      QVERIFY(tool.started);
      QVERIFY(tool.app.GetMainFrame()->isVisible());
      QVERIFY(tool.boxes.boxes().empty());
    }
    platform::SetTraceSink(previous);
    QVERIFY2(trace.find("Ignoring the unknown command-line option '--frobnicate'\n") != std::string::npos,
             trace.c_str());
  }

  void endsWithAMessageWhenTheUserHiveCannotBeUsed() {
    testsupport::PrivateHives hives;
    // The hive's folder would have to be made where a file stands.
    const std::string blocker = hives.dir().WriteFile("blocker", "x").string();
    ::setenv("OLMIRA_USER_HIVE", (blocker + "/user.hive").c_str(), 1);
    // The hives already open are closed, so the user hive is opened again and this time through
    // the blocked path.
    platform::RegCloseHives();
    // The capture is made before the app and outlives it, so the single box counted below is the
    // only one the failed start-up showed.
    MessageBoxCapture boxes;
    {
      COlmiraPackageCheckApp app;
      QVERIFY(!app.InitInstance({}));
      QVERIFY(app.GetExitCode() != 0);
      QVERIFY(app.GetMainFrame() == nullptr);
      QVERIFY(!app.HasSettingsRegistry());
    }
    QCOMPARE(boxes.boxes().size(), std::size_t(1));
    QCOMPARE(boxes.boxes()[0].text, std::string("Cannot access to registry \\HKEY_CURRENT_USER\\Software\\Trabeq\\OLMIRA"));
    QCOMPARE(boxes.boxes()[0].style, platform::MB_OK);
  }

  void warnsWhenTheSharedFilesCannotBeWritten() {
    const QString paneName = QStringLiteral("sharedFileWarning");
    {
      testsupport::ScopedVariable system("OLMIRA_SYSTEM_DIR", "/nonexistent-olmira-system");
      RunningTool tool;
      QVERIFY(tool.started);
      const auto* pane = tool.app.GetMainFrame()->findChild<QLabel*>(paneName);
      QVERIFY(pane != nullptr);
      QVERIFY(pane->toolTip().contains(QStringLiteral("/nonexistent-olmira-system/tonvisca.ini")));
    }
    testsupport::TempDir system;
    testsupport::ScopedVariable writable("OLMIRA_SYSTEM_DIR", system.str());
    RunningTool tool;
    QVERIFY(tool.started);
    QVERIFY(tool.app.GetMainFrame()->findChild<QLabel*>(paneName) == nullptr);
  }

  void printVerbsNeverShowTheWindow() {
    // With a printer installed, the print verbs would really print, so the test only runs where
    // there is none.
    if (!QPrinterInfo::availablePrinters().isEmpty()) QSKIP("printers are installed here: the verbs would print");
    testsupport::TempDir dir;
    const QString path = WriteFile(dir, "report", ReportRtf("text"));
    {
      RunningTool tool({QStringLiteral("/p"), path});
      QVERIFY(!tool.started);
      QVERIFY(tool.app.GetExitCode() != 0);
      QVERIFY(!tool.app.GetMainFrame()->isVisible());
      QVERIFY(tool.boxes.Saw("No default printer"));
    }
    {
      RunningTool tool({QStringLiteral("/pt"), path, QStringLiteral("NoSuchPrinter")});
      QVERIFY(!tool.started);
      QVERIFY(!tool.app.GetMainFrame()->isVisible());
      QVERIFY(tool.boxes.Saw("The printer NoSuchPrinter is not installed"));
      // The file is loaded before the printer name is checked, so a missing printer still leaves
      // the text in the view.
      QCOMPARE(tool.app.GetView()->toPlainText(), QStringLiteral("text"));  // opened, then not printed
    }
  }

  // Rows marked failed only need a non-empty error; parsesTheCommandLine stops before comparing
  // their other columns.
  void parsesTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CCommandLineInfo::Shell>("shell");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("failed");
    using Shell = CCommandLineInfo::Shell;
    QTest::newRow("nothing") << QStringList{} << Shell::FileNew << QString() << QString() << false;
    QTest::newRow("a file") << QStringList{"report"} << Shell::FileOpen << "report" << QString() << false;
    QTest::newRow("an absolute path is no option")
        << QStringList{"/home/user/p"} << Shell::FileOpen << "/home/user/p" << QString() << false;
    // "--" ends option parsing, so a later "/p" is a file name.
    QTest::newRow("a file named /p after --") << QStringList{"--", "/p"} << Shell::FileOpen << "/p" << QString()
                                              << false;
    QTest::newRow("print") << QStringList{"/p", "r"} << Shell::FilePrint << "r" << QString() << false;
    // Only the printer name is kept; the driver and port that follow it are accepted and dropped.
    QTest::newRow("print to, driver and port ignored")
        << QStringList{"/pt", "r", "Office", "winspool", "LPT1:"} << Shell::FilePrintTo << "r" << "Office" << false;
    QTest::newRow("print without a file") << QStringList{"/p"} << Shell::FileNew << QString() << QString() << true;
    QTest::newRow("print to without a printer")
        << QStringList{"/pt", "r"} << Shell::FileNew << QString() << QString() << true;
    QTest::newRow("unknown options are ignored") << QStringList{"--frobnicate", "report", "--x=1"} << Shell::FileOpen
                                                 << "report" << QString() << false;
  }

  void parsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(CCommandLineInfo::Shell, shell);
    QFETCH(QString, file);
    QFETCH(QString, printer);
    QFETCH(bool, failed);
    const CCommandLineInfo info = CCommandLineInfo::Parse(arguments);
    QCOMPARE(!info.error.isEmpty(), failed);
    if (failed) return;
    QCOMPARE(info.shellCommand, shell);
    QCOMPARE(info.fileName, file);
    QCOMPARE(info.printerName, printer);
  }

  // Six files are opened and then the fourth again: the list keeps four entries, newest first,
  // giving paths 3, 5, 4, 2.
  void recentFilesKeepTheLastFourNewestFirst() {
    testsupport::PrivateHives hives;
    SeedInstallation(hives);
    testsupport::TempDir dir;
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
      paths << QFileInfo(WriteFile(dir, "report" + std::to_string(i), "text")).absoluteFilePath();
    }
    {
      MessageBoxCapture boxes;
      COlmiraPackageCheckApp app;
      QVERIFY(app.InitInstance({}));
      for (const QString& path : paths) QVERIFY(app.OpenDocumentFile(path));
      QVERIFY(app.OpenDocumentFile(paths[3]));  // an entry already listed moves to the front
      const QStringList expected{paths[3], paths[5], paths[4], paths[2]};
      QCOMPARE(app.GetRecentFileList().Entries(), expected);

      // The File menu shows the four entries and no placeholder.
      int shown = 0;
      // The first menu-bar action's menu is the File menu. An entry counts when it is visible, its
      // text begins with '&', and its data lies in the MRU command range.
      for (QAction* action : app.GetMainFrame()->menuBar()->actions().first()->menu()->actions()) {
        if (action->isVisible() && action->text().startsWith(QLatin1Char('&')) &&
            action->data().toInt() >= cmd::ID_FILE_MRU_FILE1 && action->data().toInt() <= cmd::ID_FILE_MRU_LAST) {
          ++shown;
        }
        QVERIFY(!(action->isVisible() && action->text() == QLatin1String("Recent File")));
      }
      QCOMPARE(shown, 4);
    }
    // Kept in the profile: File1..File4, nothing more.
    for (int i = 0; i < 4; ++i) {
      const std::string entry = "File" + std::to_string(i + 1);
      QVERIFY(!LibApplication::GetProfileString("Recent File List", entry.c_str(), "").empty());
    }
    // Four entries are stored as File1 to File4; File5 returning the default proves that no fifth
    // entry is left.
    QCOMPARE(LibApplication::GetProfileString("Recent File List", "File5", "none"), std::string("none"));
    MessageBoxCapture boxes;
    // A second app, on the same hives that are still alive, must rebuild the same order from the
    // profile.
    COlmiraPackageCheckApp again;
    QVERIFY(again.InitInstance({}));
    QCOMPARE(again.GetRecentFileList().Entries(), (QStringList{paths[3], paths[5], paths[4], paths[2]}));
  }

  // `gone` was opened last, so it is entry 0. Opening it after deletion fails, takes it out of the
  // list, and shifts `kept` to File1, which leaves File2 empty.
  void aRecentFileThatNoLongerOpensLeavesTheList() {
    testsupport::TempDir dir;
    const QString kept = QFileInfo(WriteFile(dir, "kept", "a")).absoluteFilePath();
    const QString gone = QFileInfo(WriteFile(dir, "gone", "b")).absoluteFilePath();
    RunningTool tool;
    QVERIFY(tool.app.OpenDocumentFile(kept));
    QVERIFY(tool.app.OpenDocumentFile(gone));
    QVERIFY(QFile::remove(gone));
    tool.app.OnOpenRecentFile(0);
    QVERIFY(tool.boxes.Saw("Cannot open the file"));
    QCOMPARE(tool.app.GetRecentFileList().Entries(), QStringList{kept});
    QCOMPARE(LibApplication::GetProfileString("Recent File List", "File2", "none"), std::string("none"));
    QCOMPARE(tool.app.GetView()->toPlainText(), QStringLiteral("b"));  // the open document stays
  }

  // Rows give the answer to the save question and whether the file dialog returns a name. Work is
  // dropped on Discard, or on Save when saving succeeds, and a file exists only in the second
  // case.
  void asksBeforeUnsavedWorkIsDropped_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveAsChoosesFile");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("saved");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << false << true << false;
    QTest::newRow("save") << int(QMessageBox::Save) << true << true << true;
    QTest::newRow("save, then cancel the file dialog") << int(QMessageBox::Save) << false << false << false;
  }

  void asksBeforeUnsavedWorkIsDropped() {
    QFETCH(int, answer);
    QFETCH(bool, saveAsChoosesFile);
    QFETCH(bool, dropped);
    QFETCH(bool, saved);
    testsupport::TempDir dir;
    const QString target = QString::fromStdString(dir.str() + "/kept");
    RunningTool tool;
    int questions = 0;
    // QCOMPARE returns from the function it sits in, and this function must return a button, so
    // the comparison runs in an inner void lambda.
    tool.app.Prompts().saveChanges = [&](QWidget*, const QString& title) {
      ++questions;
      [&] { QCOMPARE(title, QStringLiteral("Untitled")); }();
      return static_cast<QMessageBox::StandardButton>(answer);
    };
    tool.app.Prompts().saveFileName = [&](QWidget*, const QString&) {
      return saveAsChoosesFile ? target : QString();
    };
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("work"));

    // A new document asks the question exactly once for the typed, unsaved work.
    tool.app.OnFileNew();
    QCOMPARE(questions, 1);
    QCOMPARE(view->toPlainText().isEmpty(), dropped);
    QCOMPARE(QFileInfo::exists(target), saved);
    if (saved) QVERIFY(testsupport::ReadFile(target.toStdString()).find("work") != std::string::npos);

    // Closing the window asks the same question; only a cancel keeps it open.
    if (!dropped) {
      tool.app.GetMainFrame()->close();
      QCOMPARE(questions, 2);
      QVERIFY(tool.app.GetMainFrame()->isVisible());
    }
  }
};

QTEST_MAIN(DesktopAppTest)
#include "DesktopAppTest.moc"

// The report document and view: the package analysis, saving and opening,
// printing inside the margins, embedded pictures, find and replace.

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextCursor>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "CntrItem.h"
#include "CommandIds.h"
#include "DesktopTestSupport.h"
#include "FindReplaceDlg.h"
#include "MainFrm.h"
#include "OlmiraPackage/PackageReport.h"
#include "OlmiraPackageCheckDoc.h"
#include "OlmiraPackageCheckView.h"
#include "Platform/TimeFormat.h"

// Registers the flags type so that addColumn and QFETCH can carry it in the replace-all data
// table.
Q_DECLARE_METATYPE(QTextDocument::FindFlags)

namespace {

// Every report clock in these tests returns this fixed time, so the date line and the whole report
// text can be predicted.
constexpr std::time_t kFirstRun = 1781000000;  // a fixed moment for the report's date line

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

// Splits on any run of whitespace and drops empty pieces, so text laid out with blanks instead of
// tabs or line ends still yields the same word list.
QStringList Words(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }

// One word read back from a PDF, with its 1-based page number and its box in points measured from
// the top left of the page.
struct PdfWord {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  QString text;
};

// width and height hold the size of the last page read; the margin tests treat every page as
// having that size.
struct PdfLayout {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

// The words of a PDF with their boxes (points from the page's top left).
PdfLayout ReadPdfWords(const QString& pdf) {
  PdfLayout layout;
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  // If pdftotext does not finish within 30 seconds, an empty layout is returned, and the callers'
  // word-count checks then fail.
  if (!process.waitForFinished(30000)) return layout;
  const QString html = QString::fromUtf8(process.readAllStandardOutput());
  // Static, so each pattern is compiled once and then reused by every call.
  static const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">"));
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  int pageNumber = 0;
  qsizetype at = 0;
  while (true) {
    const QRegularExpressionMatch nextPage = page.match(html, at);
    const QRegularExpressionMatch nextWord = word.match(html, at);
    // Takes whichever comes first in the text, a page tag or a word, so each word gets the number
    // of the latest page seen; with page 1 then two words then page 2, the words get pages 1, 1
    // and then 2 for the words that follow.
    if (nextPage.hasMatch() && (!nextWord.hasMatch() || nextPage.capturedStart() < nextWord.capturedStart())) {
      ++pageNumber;
      layout.width = nextPage.captured(1).toDouble();
      layout.height = nextPage.captured(2).toDouble();
      at = nextPage.capturedEnd();
    } else if (nextWord.hasMatch()) {
      layout.words.push_back({pageNumber, nextWord.captured(1).toDouble(), nextWord.captured(2).toDouble(),
                              nextWord.captured(3).toDouble(), nextWord.captured(4).toDouble(),
                              nextWord.captured(5)});
      at = nextWord.capturedEnd();
    } else {
      // Neither pattern matches after at, so everything has been read.
      break;
    }
  }
  return layout;
}

// Builds an in-memory PNG of a single colour, so a test can compare the exact bytes after saving
// and opening the document.
QByteArray PngBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Runs the analysis through the toolbar action, the same path the user takes.
void RunAnalysis(RunningTool& tool) {
  tool.app.GetMainFrame()->GetAction(cmd::ID_PACKAGE_ANALYSIS)->trigger();
}

}  // namespace

class ReportDocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void analysisReplacesTheWholeContent() {
    RunningTool tool;
    QVERIFY(tool.started);
    tool.app.GetDocument()->SetReportClock([] { return kFirstRun; });
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->setFocus();
    // Typed text is made bold at 20 points with the caret at the end, so the analysis must replace
    // the formatting as well as the words.
    QTest::keyClicks(view, QStringLiteral("typed text"));
    view->selectAll();
    view->setFontWeight(QFont::Bold);
    view->setFontPointSize(20);
    view->moveCursor(QTextCursor::End);

    RunAnalysis(tool);
    const QString text = view->toPlainText();
    QVERIFY(!text.contains(QStringLiteral("typed")));
    QVERIFY(text.startsWith(QStringLiteral("OLMIRA PACKAGE CHECKING\n=======================\n")));
    // Every font that is in effect after the analysis must pass IsReportFont, so none of the bold
    // 20-point formatting may survive.
    for (const QFont& font : EffectiveFonts(*view->document())) QVERIFY2(IsReportFont(font), qPrintable(font.toString()));
    QVERIFY(tool.app.GetDocument()->IsModified());  // a new report is unsaved work
  }

  void analysisShowsTheSharedReportByteForByte() {
    RunningTool tool;
    tool.app.GetDocument()->SetReportClock([] { return kFirstRun; });
    RunAnalysis(tool);  // the first analysis may record defaults in the registry
    // Built only after the first analysis, so any defaults it recorded are in effect for both the
    // shared report and the second run that it is compared with.
    const std::string expected = BuildPackageReport(OlmiraPackage(), kFirstRun);
    RunAnalysis(tool);
    QCOMPARE(tool.app.GetView()->toPlainText().toStdString(), expected);
  }

  void aSecondAnalysisHasANewDateLine() {
    RunningTool tool;
    std::time_t now = kFirstRun;
    tool.app.GetDocument()->SetReportClock([&now] { return now; });
    RunAnalysis(tool);
    const QStringList first = Lines(tool.app.GetView()->toPlainText());
    // Moves the injected clock on by 61 seconds; the title line (index 0) must not change, while
    // the date line (index 2) must follow the clock.
    now += 61;
    RunAnalysis(tool);
    const QStringList second = Lines(tool.app.GetView()->toPlainText());
    QCOMPARE(first.value(0), second.value(0));
    QCOMPARE(first.value(2).toStdString(), platform::FormatLongDateTime(platform::LocalTime(kFirstRun)));
    QCOMPARE(second.value(2).toStdString(), platform::FormatLongDateTime(platform::LocalTime(now)));
    QVERIFY(first.value(2) != second.value(2));
  }

  void aSavedReportReopensWithTheSameTextAndFont() {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.str() + "/report of today");
    RunningTool tool;
    // QCOMPARE returns from the function it sits in when it fails, so it is wrapped in a lambda
    // that returns nothing, which lets this callback still return the path.
    tool.app.Prompts().saveFileName = [&](QWidget*, const QString& suggested) {
      [&] { QCOMPARE(suggested, QStringLiteral("Untitled")); }();
      return path;
    };
    tool.app.GetDocument()->SetReportClock([] { return kFirstRun; });
    RunAnalysis(tool);
    const QString report = tool.app.GetView()->toPlainText();

    tool.app.GetMainFrame()->GetAction(cmd::ID_FILE_SAVE)->trigger();  // untitled: asks for a name
    // The path has no extension, so the file existing under exactly that name shows that saving
    // added none.
    QVERIFY(QFileInfo::exists(path));  // no extension added
    QVERIFY(!tool.app.GetDocument()->IsModified());
    QCOMPARE(tool.app.GetMainFrame()->windowTitle(), QStringLiteral("report of today[*] - OlmiraPackageCheck"));

    // OnFileNew empties the view before the file is opened, so the text and fonts checked below
    // can only come from the saved file.
    tool.app.OnFileNew();
    QVERIFY(tool.app.GetView()->document()->isEmpty());
    QVERIFY(tool.app.OpenDocumentFile(path));
    QCOMPARE(tool.app.GetView()->toPlainText(), report);
    const std::vector<QFont> fonts = EffectiveFonts(*tool.app.GetView()->document());
    QVERIFY(!fonts.empty());
    for (const QFont& font : fonts) QVERIFY2(IsReportFont(font), qPrintable(font.toString()));
    QVERIFY(!tool.boxes.Saw("Cannot open") && !tool.boxes.Saw("Cannot save"));
  }

  void unrtfReadsTheSavedReport() {
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    // The case is skipped rather than failed when the reader is not installed.
    if (unrtf.isEmpty()) QSKIP("unrtf is not installed");
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.str() + "/report");
    RunningTool tool;
    tool.app.GetDocument()->SetReportClock([] { return kFirstRun; });
    RunAnalysis(tool);
    QVERIFY(tool.app.GetDocument()->OnSaveDocument(path));

    QProcess process;
    process.start(unrtf, {QStringLiteral("--text"), path});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardOutput();
    // unrtf writes a comment header, then a line of 17 hyphens, then the text.
    const qsizetype body = output.indexOf("\n-----------------\n");
    QVERIFY(body >= 0);
    // 19 is the length of the separator searched for (1 + 17 + 1), so the text starts just after
    // it.
    const QString text = QString::fromLatin1(output.mid(body + 19));
    // unrtf lays tabs out as blanks and line ends, so the words are compared.
    QCOMPARE(Words(text), Words(tool.app.GetView()->toPlainText()));
  }

  void damagedFilesAreRefusedAndTheDocumentStays_data() {
    QTest::addColumn<QByteArray>("content");
    // Each row is damaged in a different way: a group left open, one closing brace too many, a \'
    // escape given only one hex digit, and picture hex data of odd length.
    QTest::newRow("unclosed group") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Courier New;}}\\f0 report");
    QTest::newRow("a brace too many") << QByteArray("{\\rtf1 report}}");
    QTest::newRow("hex escape cut short") << QByteArray("{\\rtf1 caf\\'e");
    QTest::newRow("picture data cut short") << QByteArray("{\\rtf1 {\\pict\\pngblip 89504e4}}");
  }

  void damagedFilesAreRefusedAndTheDocumentStays() {
    QFETCH(QByteArray, content);
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.WriteFile("damaged", content.toStdString()).string());
    RunningTool tool;
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("unsaved"));

    // Typed text makes the document modified, so opening first asks about the unsaved work; the
    // answer is "discard", yet the failed read must still leave the text, the modified flag, the
    // path and the recent-file list as they were.
    QVERIFY(!tool.app.OpenDocumentFile(path));  // the question is answered "discard"
    // Only one message box may appear, the damage report itself.
    QCOMPARE(tool.boxes.boxes().size(), std::size_t(1));
    QVERIFY(tool.boxes.Saw("is damaged"));
    QCOMPARE(view->toPlainText(), QStringLiteral("unsaved"));
    QVERIFY(tool.app.GetDocument()->IsModified());
    QVERIFY(tool.app.GetDocument()->GetPathName().isEmpty());
    QVERIFY(tool.app.GetRecentFileList().Entries().isEmpty());
  }

  // Sparse files: the sizes cost no disk space, and a reader that trusts the
  // size it is told would try to take that much memory.
  void oversizedFilesAreRefusedAndTheDocumentStays_data() {
    QTest::addColumn<qint64>("size");
    // 256 * 1024 * 1024 + 1 = 268435457 bytes, the smallest size above the limit.
    QTest::newRow("one byte over 256 MiB") << (qint64(256) * 1024 * 1024 + 1);
    QTest::newRow("64 GiB") << (qint64(64) * 1024 * 1024 * 1024);
  }

  void oversizedFilesAreRefusedAndTheDocumentStays() {
    QFETCH(qint64, size);
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.WriteFile("huge.rtf", "{\\rtf1 report}").string());
    // Resizing extends the small RTF file to the requested size, leaving its start intact.
    QVERIFY(QFile::resize(path, size));
    RunningTool tool;
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("unsaved"));

    QVERIFY(!tool.app.OpenDocumentFile(path));
    QCOMPARE(tool.boxes.boxes().size(), std::size_t(1));
    QVERIFY(tool.boxes.Saw("larger than 256 MiB"));
    // The message must name both the limit and the file.
    QVERIFY(tool.boxes.Saw("huge.rtf"));
    QCOMPARE(view->toPlainText(), QStringLiteral("unsaved"));
    QVERIFY(tool.app.GetDocument()->IsModified());
    // Refusing the file must not shorten or otherwise touch it.
    QCOMPARE(QFileInfo(path).size(), size);
  }

  void plainTextFilesOpen_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    // Both CR LF and a lone CR become LF, so "a\r\nb\rc\n" reads as three lines.
    QTest::newRow("line ends of other systems") << QByteArray("a\r\nb\rc\n") << QStringLiteral("a\nb\nc\n");
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 n\xC2\xB0") << QStringLiteral("caf\u00e9 n\u00b0");
    QTest::newRow("Windows-1252") << QByteArray("caf\xe9 \x80") << QStringLiteral("caf\u00e9 \u20ac");
    // The UTF-8 byte order mark is dropped, not shown as text.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFtext") << QStringLiteral("text");
    // Braces and backslashes without a valid RTF header are read as plain text.
    QTest::newRow("braces are text") << QByteArray("{\\rtX}") << QStringLiteral("{\\rtX}");
  }

  void plainTextFilesOpen() {
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.WriteFile("notes", content.toStdString()).string());
    RunningTool tool;
    QVERIFY(tool.app.OpenDocumentFile(path));
    QCOMPARE(tool.app.GetView()->toPlainText(), text);
    // Plain text is shown in the same report font as an analysis.
    for (const QFont& font : EffectiveFonts(*tool.app.GetView()->document())) QVERIFY(IsReportFont(font));
  }

  void printedPagesHaveHalfInchMargins() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("pdftotext is not installed");
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString(dir.str() + "/report.pdf");
    RunningTool tool;
    tool.app.GetDocument()->SetReportClock([] { return kFirstRun; });
    RunAnalysis(tool);
    // Enough text for a second page, and a line too long for one printed line.
    QTextCursor cursor(tool.app.GetView()->document());
    cursor.movePosition(QTextCursor::End);
    // 150 short lines are enough for a second A4 page, and the 60 repeated words (300 characters)
    // cannot fit on one printed line.
    for (int i = 0; i < 150; ++i) cursor.insertText(QStringLiteral("line %1\n").arg(i));
    cursor.insertText(QStringLiteral("wide ").repeated(60));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QVERIFY(tool.app.GetView()->PrintTo(printer));

    const PdfLayout layout = ReadPdfWords(pdf);
    QVERIFY(layout.words.size() > 100);
    // A PDF point is 1/72 inch, so each half-inch margin is 36 points.
    const double inch = 72.0, half = inch / 2;
    const PdfWord& first = layout.words.front();
    QCOMPARE(first.text, QStringLiteral("OLMIRA"));
    // The first word must start within 1.5 points of the left margin.
    QVERIFY2(std::abs(first.xMin - half) < 1.5, qPrintable(QString::number(first.xMin)));
    // The top of the first word's box may sit up to 6 points below the top margin, which allows
    // for the space above the letters in the line.
    QVERIFY2(first.yMin >= half - 0.5 && first.yMin < half + 6, qPrintable(QString::number(first.yMin)));
    double right = 0, bottom = 0;
    bool secondPage = false;
    for (const PdfWord& word : layout.words) {
      // Every word on every page must lie inside all four margins, allowing half a point for
      // rounding.
      QVERIFY2(word.xMin >= half - 0.5 && word.xMax <= layout.width - half + 0.5, qPrintable(word.text));
      QVERIFY2(word.yMin >= half - 0.5 && word.yMax <= layout.height - half + 0.5,
               qPrintable(QStringLiteral("%1 on page %2: %3 to %4").arg(word.text).arg(word.page).arg(word.yMin).arg(word.yMax)));
      right = std::max(right, word.xMax);
      if (word.page == 1) bottom = std::max(bottom, word.yMax);
      if (word.page == 2 && !secondPage) {
        secondPage = true;
        // The first word of page 2 must start at the top margin, just as page 1 does.
        QVERIFY2(word.yMin < half + 6, qPrintable(QString::number(word.yMin)));
      }
    }
    QVERIFY(secondPage);
    // The long line wraps to the full width, so the rightmost word must end within 20 points of
    // the right margin.
    QVERIFY2(layout.width - half - right < 20, qPrintable(QString::number(right)));     // text reaches the right margin
    // Page 1 must be filled to within 20 points of its bottom margin before the text moves to page
    // 2.
    QVERIFY2(layout.height - half - bottom < 20, qPrintable(QString::number(bottom)));  // and the bottom one
  }

  void picturesAreKeptInTheSavedFile() {
    testsupport::TempDir dir;
    const QByteArray png = PngBytes(3, 2, Qt::red);
    const QString picture = QString::fromStdString(dir.WriteFile("red.png", png.toStdString()).string());
    const QString notPicture = QString::fromStdString(dir.WriteFile("notes.txt", "hello").string());
    const QString saved = QString::fromStdString(dir.str() + "/with picture");
    RunningTool tool;
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("before "));
    // The picture-file prompt is replaced so the insert command takes the red PNG without showing
    // a dialog.
    tool.app.Prompts().pictureFileName = [&](QWidget*) { return picture; };
    tool.app.GetMainFrame()->GetAction(cmd::ID_OLE_INSERT_NEW)->trigger();
    QTest::keyClicks(view, QStringLiteral(" after"));
    QCOMPARE(tool.app.GetDocument()->GetItems().size(), qsizetype(1));

    // A text file must be refused with a message, and the number of items must stay at one.
    QVERIFY(!view->InsertPictureFile(notPicture));
    QVERIFY(tool.boxes.Saw("is not a picture"));
    QCOMPARE(tool.app.GetDocument()->GetItems().size(), qsizetype(1));

    // A picture pasted from the clipboard becomes an item too.
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(blue);
    view->moveCursor(QTextCursor::End);
    // Pasting an image from the clipboard adds a second item at the end of the text.
    view->paste();
    QCOMPARE(tool.app.GetDocument()->GetItems().size(), qsizetype(2));

    QVERIFY(tool.app.GetDocument()->OnSaveDocument(saved));
    // Clearing the flag keeps OnFileNew below from asking about unsaved work.
    tool.app.GetDocument()->SetModifiedFlag(false);
    tool.app.OnFileNew();
    QCOMPARE(tool.app.GetDocument()->GetItems().size(), qsizetype(0));
    QVERIFY(tool.app.OpenDocumentFile(saved));

    const QList<COlmiraPackageCheckCntrItem*> items = tool.app.GetDocument()->GetItems();
    QCOMPARE(items.size(), qsizetype(2));
    // The first picture keeps the exact bytes of the file it came from.
    QCOMPARE(QByteArray::fromStdString(items[0]->GetPicture().data), png);  // the file's bytes, unchanged
    QCOMPARE(items[0]->GetImage().size(), QSize(3, 2));
    QCOMPARE(items[1]->GetImage().pixelColor(0, 0), QColor(Qt::blue));
    const QString text = view->toPlainText();
    // Each picture takes one U+FFFC character in the plain text; "before " is 7 characters long,
    // so the first picture sits at position 7.
    QCOMPARE(text, QStringLiteral("before \uFFFC after\uFFFC"));

    // The properties command speaks of the selected picture.
    QTextCursor select(view->document());
    // Selecting from 7 to 8 covers exactly the first picture's character.
    select.setPosition(7);
    select.setPosition(8, QTextCursor::KeepAnchor);
    view->setTextCursor(select);
    QCOMPARE(view->GetSelectedItem(), items[0]);
    QVERIFY(tool.app.GetMainFrame()->GetAction(cmd::ID_OLE_EDIT_PROPERTIES)->isEnabled());

    // Both pictures reach the printed page.
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    // Without pdfimages the printed check is skipped, and the case ends there as passed.
    if (pdfimages.isEmpty()) return;
    const QString pdf = QString::fromStdString(dir.str() + "/with picture.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(view->PrintTo(printer));
    QProcess process;
    process.start(pdfimages, {QStringLiteral("-list"), pdf});
    QVERIFY(process.waitForFinished(30000));
    const QList<QByteArray> listed = process.readAllStandardOutput().trimmed().split('\n');
    // pdfimages -list prints two heading lines before one line per image, so two images leave
    // size() - 2 == 2.
    QCOMPARE(listed.size() - 2, qsizetype(2));  // after the two heading lines
  }

  void openingShowsTheStartWithTheCaretThere_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("File Open") << 0;
    QTest::newRow("recent file") << 1;
    QTest::newRow("command line") << 2;
  }

  void openingShowsTheStartWithTheCaretThere() {
    QFETCH(int, way);
    testsupport::TempDir dir;
    std::string rtf = "{\\rtf1\\ansi ";
    // 400 lines, each ended by \par, with "end" after them give 401 blocks.
    for (int i = 0; i < 400; ++i) rtf += "line " + std::to_string(i) + "\\par\n";
    rtf += "end}";
    const QString path = QString::fromStdString(dir.WriteFile("long report", rtf).string());

    // For way 2 the path is passed as a command-line argument, so the tool opens it at start-up.
    RunningTool tool(way == 2 ? QStringList{path} : QStringList{});
    QVERIFY(tool.started);
    if (way == 0) {
      tool.app.Prompts().openFileName = [&](QWidget*) { return path; };
      tool.app.GetMainFrame()->GetAction(cmd::ID_FILE_OPEN)->trigger();
    } else if (way == 1) {
      QVERIFY(tool.app.OpenDocumentFile(path));
      tool.app.OnFileNew();
      // The first recent-file entry is the file opened just before OnFileNew emptied the view.
      tool.app.GetMainFrame()->GetAction(cmd::ID_FILE_MRU_FILE1)->trigger();
    }
    COlmiraPackageCheckView* view = tool.app.GetView();
    QCOMPARE(view->document()->blockCount(), 401);
    QCOMPARE(view->textCursor().position(), 0);
    // The caret at 0 and the scroll bar at 0 show that a 401-line file opens at its start, not at
    // its end.
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("X"));
    QVERIFY(view->toPlainText().startsWith(QStringLiteral("Xline 0\n")));
    QVERIFY(IsReportFont(EffectiveFonts(*view->document()).front()));
  }

  void findWrapsOnceThenSaysTheTextIsNotThere() {
    RunningTool tool;
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->insertPlainText(QStringLiteral("alpha beta gamma beta"));
    QTextCursor at(view->document());
    // In "alpha beta gamma beta" the first "beta" spans positions 6 to 9 and the second starts at
    // 17, so a search from 12 finds 17 first.
    at.setPosition(12);  // after the first "beta"
    view->setTextCursor(at);

    tool.app.GetMainFrame()->GetAction(cmd::ID_EDIT_FIND)->trigger();
    auto* dialog = view->findChild<CFindReplaceDlg*>();
    QVERIFY(dialog != nullptr);
    dialog->SetFindText(QStringLiteral("beta"));
    const auto findNext = [dialog] {
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("&Find Next")) button->click();
      }
    };
    findNext();
    QCOMPARE(view->textCursor().selectionStart(), 17);
    // The second search finds nothing after 17, goes round once from the top, and selects the
    // "beta" at 6.
    findNext();  // nothing after it: once round from the top
    QCOMPARE(view->textCursor().selectionStart(), 6);
    // Repeat searches again from the selection at 6 and reaches 17 without any message box.
    tool.app.GetMainFrame()->GetAction(cmd::ID_EDIT_REPEAT)->trigger();
    QCOMPARE(view->textCursor().selectionStart(), 17);
    QVERIFY(tool.boxes.boxes().empty());

    dialog->SetFindText(QStringLiteral("delta"));
    findNext();
    QCOMPARE(tool.boxes.boxes().size(), std::size_t(1));
    QVERIFY(tool.boxes.Saw("Cannot find the string 'delta'."));
    QCOMPARE(view->textCursor().selectionStart(), 17);  // the selection stays
    // Repeating the failed search for "delta" shows its message again, making two boxes.
    tool.app.GetMainFrame()->GetAction(cmd::ID_EDIT_REPEAT)->trigger();
    QCOMPARE(tool.boxes.boxes().size(), std::size_t(2));

    // Backward, the search goes round from the end.
    at.setPosition(3);
    view->setTextCursor(at);
    QVERIFY(view->FindText(QStringLiteral("gamma"), QTextDocument::FindBackward));
    QCOMPARE(view->textCursor().selectionStart(), 11);
  }

  void pageSetupMarginsAreThoseOfPrintAndPreview() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("pdftotext is not installed");
    testsupport::TempDir dir;
    RunningTool tool;
    tool.app.GetView()->insertPlainText(QStringLiteral("margin\n"));
    QMarginsF offered;
    tool.app.Prompts().pageSetup = [&offered](QWidget*, QPrinter* printer) {
      offered = printer->pageLayout().margins(QPageLayout::Point);
      // The margins are given as left, top, right and bottom, 30, 20, 15 and 15 millimetres, and
      // returning true accepts the dialog.
      printer->setPageMargins(QMarginsF(30, 20, 15, 15), QPageLayout::Millimeter);
      return true;
    };
    tool.app.GetMainFrame()->GetAction(cmd::ID_FILE_PRINT_SETUP)->trigger();
    QCOMPARE(offered, QMarginsF(36, 36, 36, 36));  // half an inch until the user changes it

    // A new document keeps the user's margins.
    tool.app.OnFileNew();
    tool.app.GetView()->insertPlainText(QStringLiteral("margin\n"));
    const QString pdf = QString::fromStdString(dir.str() + "/margins.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(tool.app.GetView()->PrintTo(printer));
    const PdfLayout layout = ReadPdfWords(pdf);
    QVERIFY(!layout.words.empty());
    // 72 / 25.4 gives about 2.835 points per millimetre, so the 30 mm left margin is about 85
    // points and the 20 mm top margin about 57.
    const double millimetre = 72.0 / 25.4;
    QVERIFY2(std::abs(layout.words.front().xMin - 30 * millimetre) < 1.5,
             qPrintable(QString::number(layout.words.front().xMin)));
    QVERIFY2(layout.words.front().yMin >= 20 * millimetre - 0.5 && layout.words.front().yMin < 20 * millimetre + 6,
             qPrintable(QString::number(layout.words.front().yMin)));

    // Cancelling the dialog changes nothing.
    tool.app.Prompts().pageSetup = [](QWidget*, QPrinter* setUp) {
      // The printer is changed, but the false return cancels the dialog, so the view must keep the
      // 30 mm margin.
      setUp->setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
      return false;
    };
    tool.app.GetMainFrame()->GetAction(cmd::ID_FILE_PRINT_SETUP)->trigger();
    // The comparison treats GetPageMargins as twentieths of a point: 30 mm is about 85.04 points,
    // or about 1700.8 units, and a tolerance of 20 units is one point.
    QVERIFY(std::abs(tool.app.GetView()->GetPageMargins().left() - 30 * millimetre * 20) < 20);  // within a point
  }

  void printJobsAreNamedAfterTheDocument() {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.str() + "/Site report");
    RunningTool tool;
    tool.app.GetView()->insertPlainText(QStringLiteral("text"));
    QVERIFY(tool.app.GetDocument()->DoSave(path));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.str() + "/job.pdf"));
    QVERIFY(tool.app.GetView()->PrintTo(printer));
    // The print job takes the saved file's name, without its folder.
    QCOMPARE(printer.docName(), QStringLiteral("Site report"));
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty()) return;
    QProcess process;
    process.start(pdfinfo, {printer.outputFileName()});
    QVERIFY(process.waitForFinished(30000));
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Site report\\n"))), qPrintable(info));
  }

  void replaceDialogTabsInLayoutOrder() {
    CFindReplaceDlg dialog(true, nullptr);
    const QList<QLineEdit*> fields = dialog.findChildren<QLineEdit*>();
    QCOMPARE(fields.size(), qsizetype(2));
    dialog.SetFindText(QStringLiteral("x"));  // the buttons are enabled
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fields[0]->setFocus();
    QStringList order;
    // Eight tabs visit the eight controls; each turn records the focused widget first and then
    // moves on with Tab.
    for (int i = 0; i < 8; ++i) {
      QWidget* focused = dialog.focusWidget();
      if (auto* button = qobject_cast<QAbstractButton*>(focused)) {
        order << button->text();
      } else {
        order << (focused == fields[0] ? QStringLiteral("find") : focused == fields[1] ? QStringLiteral("replace") : QStringLiteral("?"));
      }
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"find", "replace", "Match &whole word only", "Match &case", "&Find Next", "&Replace",
                                 "Replace &All", "Cancel"}));
  }

  void replaceAllReplacesEachMatchOnceAsOneStep_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QTextDocument::FindFlags>("flags");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("count");
    const QTextDocument::FindFlags none;
    // Replacing "a" with "aa" in "aaa" gives six a's and a count of 3, because text that has just
    // been inserted is not searched again.
    QTest::newRow("replacement holds the text") << "aaa" << "a" << "aa" << none << "aaaaaa" << 3;
    QTest::newRow("case ignored") << "Key key KEY" << "key" << "k" << none << "k k k" << 3;
    QTest::newRow("case kept") << "Key key" << "key" << "k" << QTextDocument::FindFlags(QTextDocument::FindCaseSensitively)
                               << "Key k" << 1;
    QTest::newRow("whole words") << "cat concat" << "cat" << "dog"
                                 << QTextDocument::FindFlags(QTextDocument::FindWholeWords) << "dog concat" << 1;
    // FindBackward makes no difference: both matches are still replaced.
    QTest::newRow("backward flag ignored") << "x x" << "x" << "y"
                                           << QTextDocument::FindFlags(QTextDocument::FindBackward) << "y y" << 2;
    // An empty search string replaces nothing and returns 0.
    QTest::newRow("nothing to find") << "abc" << "" << "x" << none << "abc" << 0;
  }

  void replaceAllReplacesEachMatchOnceAsOneStep() {
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(QTextDocument::FindFlags, flags);
    QFETCH(QString, result);
    QFETCH(int, count);
    RunningTool tool;
    COlmiraPackageCheckView* view = tool.app.GetView();
    view->insertPlainText(text);
    QCOMPARE(view->ReplaceAll(what, with, flags), count);
    QCOMPARE(view->toPlainText(), result);
    // A single undo must bring back the whole original text, which shows that all the replacements
    // form one step; with no match there is nothing to undo.
    if (count > 0) {
      view->undo();
      QCOMPARE(view->toPlainText(), text);
    }
  }
};

// QTEST_MAIN creates the application object and runs every private slot, with data functions
// supplying the rows for their tests.
QTEST_MAIN(ReportDocumentTest)
#include "ReportDocumentTest.moc"

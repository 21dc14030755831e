// Round trips through LibreOffice Writer, converted headless: the report the
// tool saves converts to the same text, and an RTF that Writer saves (a
// table, a picture, accents) opens in the tool with its text in order.
// Skipped, with a line that says so, where LibreOffice is not installed.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "CntrItem.h"
#include "CommandIds.h"
#include "DesktopTestSupport.h"
#include "MainFrm.h"
#include "OlmiraPackageCheckDoc.h"
#include "OlmiraPackageCheckView.h"

namespace {

constexpr std::time_t kReportTime = 1781000000;
constexpr int kConversionTimeoutMs = 300000;  // a first start builds Writer's profile

// Converts `input` with Writer into the folder `output` (a private profile
// in `profile`, so that runs beside each other do not meet); the path of the
// result, empty when the conversion failed.
QString Convert(const QString& soffice, const QString& profile, const QString& input, const QString& format,
                const QString& output, const QStringList& extra = {}) {
  QProcess process;
  QStringList arguments{QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
                        QStringLiteral("--norestore"), QStringLiteral("--convert-to"), format,
                        QStringLiteral("--outdir"), output};
  arguments << extra << input;
  process.start(soffice, arguments);
  if (!process.waitForFinished(kConversionTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  const QString result =
      output + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QLatin1Char('.') + format.section(QLatin1Char(':'), 0, 0);
  return QFileInfo::exists(result) ? result : QString();
}

QString ReadUtf8(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

}  // namespace

class LibreOfficeRoundTripTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (m_soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: the round trips through Writer are not run");
  }

  void savedReportConvertsToTheSameText() {
    const QString folder = QString::fromStdString(m_dir.str());
    const QString saved = folder + QStringLiteral("/report.rtf");
    RunningTool tool;
    QVERIFY(tool.started);
    tool.app.GetDocument()->SetReportClock([] { return kReportTime; });
    tool.app.GetMainFrame()->GetAction(cmd::ID_PACKAGE_ANALYSIS)->trigger();
    QVERIFY(tool.app.GetDocument()->OnSaveDocument(saved));

    const QString text = Convert(m_soffice, folder + QStringLiteral("/profile"), saved,
                                 QStringLiteral("txt:Text (encoded):UTF8"), folder + QStringLiteral("/txt"));
    QVERIFY2(!text.isEmpty(), "Writer did not convert the saved report");
    QString expected = tool.app.GetView()->toPlainText();
    while (expected.endsWith(QLatin1Char('\n'))) expected.chop(1);
    QCOMPARE(ReadUtf8(text), expected);
  }

  void writerTableOpensWithItsTextInOrder() {
    const QString folder = QString::fromStdString(m_dir.str());
    const QString fixtures = QStringLiteral(OLMIRA_FIXTURE_DIR);
    for (const char* name : {"writer-table.html", "writer-table.png"}) {
      QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name)));
    }
    const QString rtf = Convert(m_soffice, folder + QStringLiteral("/profile"), folder + QStringLiteral("/writer-table.html"),
                                QStringLiteral("rtf:Rich Text Format"), folder + QStringLiteral("/rtf"),
                                {QStringLiteral("--infilter=HTML (StarWriter)")});
    QVERIFY2(!rtf.isEmpty(), "Writer did not convert the table");

    RunningTool tool;
    QVERIFY(tool.app.OpenDocumentFile(rtf));
    QCOMPARE(tool.app.GetView()->toPlainText(),
             QStringLiteral("Table from Writer, caf\u00e9 cr\u00e8me br\u00fbl\u00e9e:\n"
                            "cell A1\tcell B1\n"
                            "cell A2\tcell B2 \u00e0 \u00e7a\n"
                            "Picture below:\n"
                            "\uFFFC\n"
                            "Text after the picture, \u00fcber na\u00efve.\n"));
    QCOMPARE(tool.app.GetDocument()->GetItems().size(), qsizetype(1));
    QVERIFY(tool.boxes.boxes().empty());
  }

 private:
  QString m_soffice;
  testsupport::TempDir m_dir;
};

QTEST_MAIN(LibreOfficeRoundTripTest)
#include "LibreOfficeRoundTripTest.moc"

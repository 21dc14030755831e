// The main window's bars and commands, and the about box.

#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

#include "AboutDlg.h"
#include "CommandIds.h"
#include "DesktopTestSupport.h"
#include "MainFrm.h"
#include "OlmiraPackageCheckView.h"

namespace {

// Every action reachable from the menu bar, sub-menus included.
void CollectMenuActions(const QList<QAction*>& actions, QList<QAction*>* out) {
  // Depth-first walk: each action is appended before the actions of its own sub-menu, so parents
  // come ahead of their children, and separators are collected like any other action.
  for (QAction* action : actions) {
    out->append(action);
    if (action->menu() != nullptr) CollectMenuActions(action->menu()->actions(), out);
  }
}

}  // namespace

// Each private slot is one test case, and most of them start their own RunningTool, so no state
// carries from one case to the next.
class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void toolbarHoldsItsButtonsInOrder() {
    RunningTool tool;
    QVERIFY(tool.started);
    QToolBar* toolbar = tool.app.GetMainFrame()->GetToolBar();
    struct Expected {
      int id;
      const char* toolTip;
    };
    // The table gives the toolbar's exact order; a separator row uses cmd::ID_SEPARATOR with no
    // tooltip, and the loop below checks only isSeparator() for such rows.
    const Expected expected[] = {{cmd::ID_FILE_NEW, "New"},     {cmd::ID_PACKAGE_ANALYSIS, "Package analysis"},
                                {cmd::ID_FILE_SAVE, "Save"},    {cmd::ID_SEPARATOR, nullptr},
                                {cmd::ID_FILE_PRINT, "Print"},  {cmd::ID_SEPARATOR, nullptr},
                                {cmd::ID_APP_ABOUT, "About"}};
    const QList<QAction*> actions = toolbar->actions();
    // The count is checked first, so expected[i] in the loop can never be read past its seven
    // rows.
    QCOMPARE(actions.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
      const Expected& want = expected[i];
      if (want.id == cmd::ID_SEPARATOR) {
        QVERIFY(actions[i]->isSeparator());
        continue;
      }
      // Each command's id travels in the action's data(), and the menu test below also relies on
      // this to recognise a command.
      QCOMPARE(actions[i]->data().toInt(), want.id);
      QCOMPARE(actions[i]->toolTip(), QString::fromLatin1(want.toolTip));
      QVERIFY(!actions[i]->icon().isNull());
      // widgetForAction gives the button the toolbar made for the action; a null here means the
      // action is not shown as a tool button.
      auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(actions[i]));
      QVERIFY(button != nullptr);
      QVERIFY(button->autoRaise());  // flat
    }
    QVERIFY(toolbar->isMovable());
    QVERIFY(toolbar->isFloatable());
    QCOMPARE(toolbar->allowedAreas(), Qt::AllToolBarAreas);
    QCOMPARE(tool.app.GetMainFrame()->toolBarArea(toolbar), Qt::TopToolBarArea);

    // View > Toolbar hides and shows it.
    QAction* toggle = tool.app.GetMainFrame()->GetAction(cmd::ID_VIEW_TOOLBAR);
    // Each trigger flips the visibility, so two triggers must bring the toolbar back.
    toggle->trigger();
    QVERIFY(!toolbar->isVisible());
    toggle->trigger();
    QVERIFY(toolbar->isVisible());
  }

  void packageAnalysisIsOnTheToolbarOnly() {
    RunningTool tool;
    CMainFrame* frame = tool.app.GetMainFrame();
    QList<QAction*> menuActions;
    CollectMenuActions(frame->menuBar()->actions(), &menuActions);
    // The lower bound keeps the loop below from passing on an empty or half-built menu bar.
    QVERIFY(menuActions.size() > 20);
    for (QAction* action : menuActions) QVERIFY(action->data().toInt() != cmd::ID_PACKAGE_ANALYSIS);
    QAction* analysis = frame->GetAction(cmd::ID_PACKAGE_ANALYSIS);
    QVERIFY(analysis->shortcuts().isEmpty());
    QVERIFY(frame->GetToolBar()->actions().contains(analysis));
  }

  void fileMenuKeepsRecentFilesBeforeExit() {
    RunningTool tool;
    // The first menu-bar entry is taken as the File menu.
    const QList<QAction*> file = tool.app.GetMainFrame()->menuBar()->actions().first()->menu()->actions();
    QStringList layout;
    for (QAction* action : file) {
      // Hidden actions are skipped, so recent-file slots that are not in use do not appear, while
      // separators are written as "-".
      if (!action->isVisible()) continue;
      layout << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(layout, (QStringList{"&New", "&Open...", "&Save", "Save &As...", "-", "&Print...", "Print Pre&view",
                                  "P&rint Setup...", "-", "Recent File", "-", "E&xit"}));
  }

  void statusBarShowsReadyOrTheHoveredPrompt() {
    RunningTool tool;
    CMainFrame* frame = tool.app.GetMainFrame();
    QCOMPARE(frame->GetMessageText(), QStringLiteral("Ready"));
    QWidget* button = frame->GetToolBar()->widgetForAction(frame->GetAction(cmd::ID_PACKAGE_ANALYSIS));
    // Sending the enter event straight to the toolbar button gives a hover without moving the real
    // mouse; the point (2, 2) is used as the local, scene and global position alike.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    QCOMPARE(frame->GetMessageText(), QStringLiteral("Analyse OLMIRA package"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(frame->GetMessageText(), QStringLiteral("Ready"));

    // The lock-key panes follow the message pane; grey while their state is unknown.
    QStringList panes;
    for (QLabel* label : frame->statusBar()->findChildren<QLabel*>()) {
      // Only labels carrying the indicatorId property count as lock-key panes; the other labels of
      // the status bar are passed over, and the comparison below also fixes their order.
      if (label->property("indicatorId").isValid()) {
        panes << label->text();
        QVERIFY(!label->isEnabled());
      }
    }
    QCOMPARE(panes, (QStringList{"CAP", "NUM", "SCRL"}));
  }

  void aboutBoxShowsIconVersionAndOneButton() {
    // The box is built directly, without a running tool, because this case only inspects its
    // widgets.
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About OlmiraPackageCheck"));
    const QList<QPushButton*> buttons = about.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), qsizetype(1));
    QCOMPARE(buttons[0]->text(), QStringLiteral("OK"));
    QVERIFY(buttons[0]->isDefault());
    QStringList texts;
    bool hasIcon = false;
    for (QLabel* label : about.findChildren<QLabel*>()) {
      texts << label->text();
      // A single label with a pixmap is enough to count as the icon.
      hasIcon = hasIcon || !label->pixmap().isNull();
    }
    QVERIFY(texts.contains(QStringLiteral("OlmiraPackageCheck Version 1.0")));
    QVERIFY(hasIcon);
  }

  // The way column picks a branch of the switch in the test below: 0 clicks OK, 1 presses Escape,
  // and 2 closes the window.
  void aboutBoxEndsOnOkEscapeAndClose_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("OK") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
  }

  void aboutBoxEndsOnOkEscapeAndClose() {
    QFETCH(int, way);
    RunningTool tool;
    bool ended = false;
    // A zero-delay timer runs inside the modal loop that the About command starts, so the box is
    // already the active modal widget when this lambda looks for it; if no About box is modal, the
    // lambda returns without setting ended and the check below fails.
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
      if (about == nullptr) return;
      switch (way) {
        case 0:
          // The About box has exactly one push button, as the case above checks, so findChild
          // returns OK.
          QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(about, Qt::Key_Escape);
          break;
        default:
          about->close();
          break;
      }
      ended = true;
    });
    tool.app.GetMainFrame()->GetAction(cmd::ID_APP_ABOUT)->trigger();  // returns once the box ends
    QVERIFY(ended);
    // No modal window may be left behind once the box has ended, whichever of the three ways was
    // used.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }
};

// QTEST_MAIN creates the application object and runs every private slot; the .moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"

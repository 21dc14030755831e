// olmira-package-check: the desktop tool, or the headless report command
// when the command line asks for it (then no window system is touched).

#include <QApplication>

#include "HeadlessReport.h"
#include "MessageBoxHandler.h"
#include "OlmiraPackageCheckApp.h"

int main(int argc, char** argv) {
  if (IsHeadlessCommandLine(argc, argv)) return RunHeadlessCommand(argc, argv);

  QApplication qtApplication(argc, argv);
  InstallQtMessageBoxHandler();
  int exitCode = 0;
  {
    COlmiraPackageCheckApp application;
    exitCode = application.InitInstance(QApplication::arguments().mid(1)) ? QApplication::exec()
                                                                           : application.GetExitCode();
  }
  RemoveQtMessageBoxHandler();
  return exitCode;
}

// olmira-package-check-window: the desktop tool. The olmira-package-check
// command starts it (with the same arguments) when no headless option is given.

#include <QApplication>

#include "MessageBoxHandler.h"
#include "OlmiraPackageCheckApp.h"

int main(int argc, char** argv) {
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

/*
 * Turns the argument list into one CCommandLineInfo in a single left-to-right pass that stops at
 * the first error or at "--". The first plain word becomes the file to open, and later plain words
 * are skipped. Each verb that takes values consumes them by advancing i.
 */
#include "CommandLineInfo.h"

CCommandLineInfo CCommandLineInfo::Parse(const QStringList& arguments) {
  CCommandLineInfo info;
  for (qsizetype i = 0; i < arguments.size() && info.error.isEmpty(); ++i) {
    const QString& argument = arguments[i];
    const bool hasNext = i + 1 < arguments.size();
    if (argument == QLatin1String("/p") || argument == QLatin1String("/pt")) {
      const bool printTo = argument == QLatin1String("/pt");
      // "/pt" needs two more words. For example, with "/pt a.txt" (i 0, size 2), hasNext holds but
      // 0 + 2 >= 2, so the error is set.
      if (!hasNext || (printTo && i + 2 >= arguments.size())) {
        info.error = printTo ? QStringLiteral("/pt needs a file name and a printer name.")
                             : QStringLiteral("/p needs a file name.");
        break;
      }
      info.shellCommand = printTo ? Shell::FilePrintTo : Shell::FilePrint;
      info.fileName = arguments[++i];
      if (printTo) info.printerName = arguments[++i];
      // Setting i to the size ends the loop, so every word after the printer name is skipped,
      // options included.
      if (printTo) i = arguments.size();  // the driver and port words that may follow
    } else if (argument == QLatin1String("--analyse-on-start")) {
      info.analyseOnStart = true;
    } else if (argument == QLatin1String("--screenshot")) {
      if (!hasNext) {
        info.error = QStringLiteral("--screenshot needs a file name.");
        break;
      }
      info.screenshotPath = arguments[++i];
    } else if (argument == QLatin1String("--")) {
      // After "--" only the next word is looked at, and only when no file name was taken before
      // it. Everything after is dropped.
      if (hasNext && info.fileName.isEmpty()) {
        info.fileName = arguments[i + 1];
        info.shellCommand = Shell::FileOpen;
      }
      break;
    } else if (argument.startsWith(QLatin1String("--"))) {
      info.ignoredOptions << argument;
    } else if (info.fileName.isEmpty()) {
      info.fileName = argument;
      info.shellCommand = Shell::FileOpen;
    }
  }
  return info;
}

#pragma once
// What the command line asks of the desktop tool:
//   (nothing)                 a new, empty document
//   <file>                    open the file
//   /p <file>                 print the file on the default printer, then end
//   /pt <file> <printer> ...  print it on the named printer, then end
//                             (further words, the driver and port of other
//                             systems, are ignored)
// and, for automation (not offered to users):
//   --analyse-on-start        run the package analysis once the window shows
//   --screenshot <png file>   save a picture of the window, then end
// The headless options (--report, --output, ...) never reach this parser.
// Only the exact words "/p" and "/pt" are print verbs: any other argument,
// "/home/..." included, is a file name. Other options ("--" and a word) are
// ignored, as the document framework's command line ignores flags it does
// not know: the tool starts, and the debug trace names them.

#include <QString>
#include <QStringList>

struct CCommandLineInfo {
  enum class Shell { FileNew, FileOpen, FilePrint, FilePrintTo };

  Shell shellCommand = Shell::FileNew;
  QString fileName;
  QString printerName;
  bool analyseOnStart = false;
  QString screenshotPath;
  // Set when the command line cannot be carried out (a missing file or
  // printer name); a sentence for users.
  QString error;
  // Options the tool does not know, in the order given.
  QStringList ignoredOptions;

  // Parses the arguments after the program name (Qt's own options removed).
  static CCommandLineInfo Parse(const QStringList& arguments);
};

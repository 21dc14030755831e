/*
 * Fills each UserPrompts hook with a lambda that opens the matching standard Qt dialog. The
 * picture prompt builds its filter from the image formats the installed Qt plugins can read.
 */
#include "UserPrompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QPageSetupDialog>

namespace {

// The document has no extension of its own: every file is offered.
const char* const kAllFiles = "All files (*)";

// Builds one "*.ext" pattern per format QImageReader reports. For example, png and jpg give
// "Pictures (*.png *.jpg);;All files (*)", so the dialog offers both filters.
QString PictureFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  }
  return QStringLiteral("Pictures (%1);;%2").arg(patterns.join(QLatin1Char(' ')), QLatin1String(kAllFiles));
}

}  // namespace

UserPrompts UserPrompts::Dialogs() {
  UserPrompts prompts;
  prompts.openFileName = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(), QLatin1String(kAllFiles));
  };
  prompts.saveFileName = [](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), suggested, QLatin1String(kAllFiles));
  };
  prompts.pictureFileName = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Insert Object"), QString(), PictureFilter());
  };
  prompts.pageSetup = [](QWidget* parent, QPrinter* printer) {
    QPageSetupDialog dialog(printer, parent);
    // Only Accepted counts, and then the dialog has put its choices into printer; any other result
    // reports false.
    return dialog.exec() == QDialog::Accepted;
  };
  prompts.saveChanges = [](QWidget* parent, const QString& title) {
    // Save is the default button, so pressing Enter saves.
    return QMessageBox::question(parent, QCoreApplication::applicationName(),
                                 QStringLiteral("Save changes to %1?").arg(title),
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  };
  return prompts;
}

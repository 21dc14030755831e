#pragma once
// The questions the tool asks its user: which file to open or save, which
// picture to insert, whether to save changes. Each is a replaceable function,
// so that tests (and automation) answer without a modal dialog; the defaults
// show the standard dialogs.
//
// Thread-safety: user-interface thread only.

#include <functional>

#include <QMessageBox>
#include <QString>

class QPrinter;
class QWidget;

struct UserPrompts {
  // A file to open; empty when the user cancels.
  std::function<QString(QWidget* parent)> openFileName;
  // A file to save to, proposing `suggested`; empty when the user cancels.
  // The document has no file extension of its own, so none is added.
  std::function<QString(QWidget* parent, const QString& suggested)> saveFileName;
  // A picture file to insert; empty when the user cancels.
  std::function<QString(QWidget* parent)> pictureFileName;
  // Page setup on `printer` (paper, orientation, margins); false when cancelled.
  std::function<bool(QWidget* parent, QPrinter* printer)> pageSetup;
  // "Save changes to <title>?": Save, Discard or Cancel.
  std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title)> saveChanges;

  // The standard dialogs.
  static UserPrompts Dialogs();
};

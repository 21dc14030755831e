/*
 * Carries the platform layer's message box calls out as modal Qt message boxes. The style word is
 * split into an icon nibble and a button nibble, each mapped to a QMessageBox icon and set of
 * standard buttons, and the button pressed is mapped back to the platform's result numbers.
 * Install registers ShowQtMessageBox with the platform layer, and Remove registers an empty
 * handler in its place.
 */
#include "MessageBoxHandler.h"

#include <QApplication>
#include <QMessageBox>

#include "Platform/MessageBox.h"

namespace {

// Message box style bits and results, as the platform layer's callers use them.
constexpr unsigned kTypeMask = 0x0F;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kOkCancel = 0x01;
constexpr unsigned kYesNoCancel = 0x03;
constexpr unsigned kYesNo = 0x04;
constexpr unsigned kIconStop = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

}  // namespace

int ShowQtMessageBox(const char* text, const char* caption, unsigned style) {
  // With no active window the parent is null and the box is not tied to any window.
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QString::fromUtf8(caption != nullptr ? caption : ""));
  box.setText(QString::fromUtf8(text != nullptr ? text : ""));
  // Plain text keeps characters such as '<' in the message from being read as markup.
  box.setTextFormat(Qt::PlainText);
  // An icon nibble of 0, or any value not listed, shows the box without an icon.
  switch (style & kIconMask) {
    case kIconStop:
      box.setIcon(QMessageBox::Critical);
      break;
    case kIconQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case kIconExclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case kIconInformation:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  // Any button nibble other than the three listed, 0 (OK) among them, gives a single Ok button.
  switch (style & kTypeMask) {
    case kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  // Example: style 0x24 has icon 0x20 (question) and type 0x04 (Yes/No); pressing No returns 7.
  // Any result not listed, Ok among them, returns IDOK.
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return platform::IDOK;
  }
}

void InstallQtMessageBoxHandler() { platform::SetMessageBoxHandler(&ShowQtMessageBox); }

void RemoveQtMessageBoxHandler() { platform::SetMessageBoxHandler({}); }

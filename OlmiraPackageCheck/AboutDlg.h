#pragma once
// CAboutDlg: the about box: the application icon, "OlmiraPackageCheck
// Version 1.0" and one OK button. OK, Escape and the close box end it.
// Laid out in dialog units of its own font, so it keeps its proportions
// whatever the font.

#include <QDialog>

#include "Platform/Object.h"

class CAboutDlg : public QDialog, public platform::LibObject {
  Q_OBJECT
  OLMIRA_RUNTIME_CLASS(CAboutDlg)

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

  static const char* const kCaption;
  static const char* const kVersionText;
};

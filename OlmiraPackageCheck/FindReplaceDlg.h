#pragma once
// CFindReplaceDlg: the modeless Find and Replace box of the report view.
// Find: "Find what", whole word, match case, direction, Find Next.
// Replace: "Find what", "Replace with", whole word, match case, Find Next,
// Replace, Replace All. The box only asks; the view searches and replaces.
//
// Thread-safety: user-interface thread only.

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFindReplaceDlg : public QDialog {
  Q_OBJECT

 public:
  CFindReplaceDlg(bool replaceMode, QWidget* parent);

  // Prefills "Find what" (from the selection, or the last search).
  void SetFindText(const QString& text);
  QString GetFindText() const;
  QString GetReplaceText() const;
  // Whole word and case; backward when "Up" is chosen (Find only).
  QTextDocument::FindFlags GetFlags() const;
  bool IsReplaceMode() const { return m_replaceMode; }

 signals:
  void findNext();
  void replaceCurrent();
  void replaceAll();

 private:
  void UpdateButtons();

  bool m_replaceMode;
  QLineEdit* m_findText;
  QLineEdit* m_replaceText = nullptr;
  QCheckBox* m_wholeWord;
  QCheckBox* m_matchCase;
  QRadioButton* m_up = nullptr;
  QPushButton* m_findNextButton;
  QPushButton* m_replaceButton = nullptr;
  QPushButton* m_replaceAllButton = nullptr;
};

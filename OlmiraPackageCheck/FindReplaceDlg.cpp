/*
 * Builds a Find or a Replace dialog, whose shape is fixed at construction. Some controls exist in
 * one mode only: the "Replace with" field and the Replace and Replace All buttons in Replace mode,
 * the Up button in Find mode. Otherwise their pointers stay null, and every accessor checks for
 * that. The buttons only emit findNext, replaceCurrent or replaceAll. The receiver then reads
 * GetFindText, GetReplaceText and GetFlags and does the work. The action buttons are enabled only
 * while "Find what" holds text.
 */
#include "FindReplaceDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CFindReplaceDlg::CFindReplaceDlg(bool replaceMode, QWidget* parent)
    : QDialog(parent),
      m_replaceMode(replaceMode),
      m_findText(new QLineEdit(this)),
      m_wholeWord(new QCheckBox(QStringLiteral("Match &whole word only"), this)),
      m_matchCase(new QCheckBox(QStringLiteral("Match &case"), this)),
      m_findNextButton(new QPushButton(QStringLiteral("&Find Next"), this)) {
  setWindowTitle(replaceMode ? QStringLiteral("Replace") : QStringLiteral("Find"));
  // Modeless, so the user can keep working in the view while the box stays open.
  setModal(false);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Fi&nd what:"), m_findText);
  if (replaceMode) {
    m_replaceText = new QLineEdit(this);
    fields->addRow(QStringLiteral("Re&place with:"), m_replaceText);
  }
  auto* left = new QVBoxLayout;
  left->addLayout(fields);
  auto* options = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  checks->addWidget(m_wholeWord);
  checks->addWidget(m_matchCase);
  options->addLayout(checks);
  // Only m_up is kept, because GetFlags reads only it. Down is checked by default, which means
  // searching forward.
  QRadioButton* down = nullptr;
  if (!replaceMode) {
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    m_up = new QRadioButton(QStringLiteral("&Up"), direction);
    down = new QRadioButton(QStringLiteral("&Down"), direction);
    down->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(down);
    options->addWidget(direction);
  }
  left->addLayout(options);

  auto* buttons = new QVBoxLayout;
  // As the default button, Find Next is pressed by Enter in either field.
  m_findNextButton->setDefault(true);
  buttons->addWidget(m_findNextButton);
  // The click is only forwarded as a signal; the dialog never searches itself.
  connect(m_findNextButton, &QPushButton::clicked, this, &CFindReplaceDlg::findNext);
  if (replaceMode) {
    m_replaceButton = new QPushButton(QStringLiteral("&Replace"), this);
    m_replaceAllButton = new QPushButton(QStringLiteral("Replace &All"), this);
    buttons->addWidget(m_replaceButton);
    buttons->addWidget(m_replaceAllButton);
    connect(m_replaceButton, &QPushButton::clicked, this, &CFindReplaceDlg::replaceCurrent);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &CFindReplaceDlg::replaceAll);
  }
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(cancel);
  buttons->addStretch();
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  // Tab follows the layout (fields, options, then the buttons), not the
  // order in which the controls were made.
  QList<QWidget*> tabOrder{m_findText};
  if (m_replaceText != nullptr) tabOrder << m_replaceText;
  tabOrder << m_wholeWord << m_matchCase;
  if (m_up != nullptr) tabOrder << m_up << down;
  tabOrder << m_findNextButton;
  if (replaceMode) tabOrder << m_replaceButton << m_replaceAllButton;
  tabOrder << cancel;
  // Chains neighbours pairwise. In Find mode the list has 7 widgets, so there are 6 calls. In
  // Replace mode it has 8 widgets, so there are 7 calls.
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  connect(m_findText, &QLineEdit::textChanged, this, &CFindReplaceDlg::UpdateButtons);
  // The text starts empty and no textChanged arrives for that, so this call disables the action
  // buttons at the start.
  UpdateButtons();
}

void CFindReplaceDlg::SetFindText(const QString& text) {
  m_findText->setText(text);
  // The text is selected so that typing replaces the prefilled text at once.
  m_findText->selectAll();
}

QString CFindReplaceDlg::GetFindText() const { return m_findText->text(); }

// In Find mode there is no field, so the result is an empty string.
QString CFindReplaceDlg::GetReplaceText() const { return m_replaceText != nullptr ? m_replaceText->text() : QString(); }

QTextDocument::FindFlags CFindReplaceDlg::GetFlags() const {
  QTextDocument::FindFlags flags;
  if (m_wholeWord->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (m_matchCase->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  // m_up is null in Replace mode, so Replace never asks for a backward search.
  if (m_up != nullptr && m_up->isChecked()) flags |= QTextDocument::FindBackward;
  return flags;
}

void CFindReplaceDlg::UpdateButtons() {
  // An empty "Find what" disables every action button that exists in this mode.
  const bool hasText = !m_findText->text().isEmpty();
  m_findNextButton->setEnabled(hasText);
  if (m_replaceButton != nullptr) m_replaceButton->setEnabled(hasText);
  if (m_replaceAllButton != nullptr) m_replaceAllButton->setEnabled(hasText);
}

#include "OlmiraPackageCheckView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTextCursor>

#include "CntrItem.h"
#include "CommandIds.h"
#include "FindReplaceDlg.h"
#include "MainFrm.h"
#include "OlmiraPackageCheckDoc.h"
#include "PagePrinter.h"
#include "Platform/Memory.h"
#include "Platform/MessageBox.h"
#include "Platform/Trace.h"
#include "UserPrompts.h"

namespace {

constexpr qint64 kMaxPictureFileSize = qint64(64) * 1024 * 1024;
constexpr double kTwipsPerPoint = 20.0;

}  // namespace

COlmiraPackageCheckView::COlmiraPackageCheckView(COlmiraPackageCheckDoc* document, QWidget* parent)
    : QTextEdit(parent),
      m_document(document),
      m_pageMargins(kMarginTwips, kMarginTwips, kMarginTwips, kMarginTwips) {
  OLMIRA_ASSERT(document != nullptr);
  setDocument(document->GetContent());
  setAcceptRichText(true);
}

COlmiraPackageCheckView::~COlmiraPackageCheckView() {
  // Pictures are never edited in place, so no item can still be active in
  // this view: there is nothing to deactivate before the view goes.
}

COlmiraPackageCheckDoc* COlmiraPackageCheckView::GetDocument() const {
  OLMIRA_ASSERT(m_document != nullptr && document() == m_document->GetContent());
  return m_document;
}

void COlmiraPackageCheckView::OnInitialUpdate() {
  QFont font{QString::fromLatin1(kFontFamily)};
  font.setPointSizeF(kFontTenthsOfPoint / 10.0);
  // Where the family is not installed the font machinery puts a fixed-pitch
  // one in its place (Liberation Mono has the same metrics).
  font.setStyleHint(QFont::TypeWriter);
  setFont(font);
  // The content's default format, whether or not the widget's font changed.
  document()->setDefaultFont(font);
  setCurrentCharFormat(QTextCharFormat());
  // The page margins are not reset here: they start at half an inch and
  // then are what the user last chose in Print Setup, for every document.

  // An opened file is read with a cursor of its own, which leaves the view's
  // caret at the end: a new or opened document starts at its first line.
  ShowFromStart();
}

void COlmiraPackageCheckView::OnPackageAnalysis() {
  QString text;
  {
    const std::string report = GetDocument()->BuildReport();
    text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
  }  // the 8-bit copy goes before the view lays the text out
  // The whole text is replaced; it takes the content's default format, not
  // the format of whatever was under the cursor. The editor's own
  // replacement is used because it lets the layout go on in steps after the
  // first screen is shown; replacing the document's text directly lays out
  // all of a long report before anything is drawn.
  setCurrentCharFormat(QTextCharFormat());
  setPlainText(text);
  text.clear();
  platform::ReleaseFreeMemory();  // the report's two copies, and the text it replaced
  ShowFromStart();
  // A new report is unsaved work: closing asks before it is lost.
  GetDocument()->SetModifiedFlag(true);
}

void COlmiraPackageCheckView::ShowFromStart() {
  // The caret and the first line, whatever inserting the text did to the
  // cursor; the default format for what is typed next.
  QTextCursor start(document());
  setTextCursor(start);
  setCurrentCharFormat(QTextCharFormat());
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void COlmiraPackageCheckView::SetPageMargins(const QMarginsF& twips) { m_pageMargins = twips; }

bool COlmiraPackageCheckView::PrintTo(QPrinter& printer) const {
  // The print queue shows the job under the document's name.
  printer.setDocName(m_document->GetTitle());
  const QMarginsF points = m_pageMargins / kTwipsPerPoint;
  return PrintTextDocument(*document(), printer, points);
}

void COlmiraPackageCheckView::OnFilePrint() {
  if (m_printer == nullptr) return;
  QPrintDialog dialog(m_printer, this);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!PrintTo(*m_printer)) ShowMessage(QStringLiteral("The document could not be printed."), true);
}

bool COlmiraPackageCheckView::OnFilePrintDirect() {
  if (m_printer == nullptr || !m_printer->isValid()) {
    ShowMessage(QStringLiteral("No printer is available."), true);
    return false;
  }
  if (!PrintTo(*m_printer)) {
    ShowMessage(QStringLiteral("The document could not be printed on %1.").arg(m_printer->printerName()), true);
    return false;
  }
  return true;
}

void COlmiraPackageCheckView::OnFilePrintPreview() {
  if (m_printer == nullptr) return;
  QPrintPreviewDialog preview(m_printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintTo(*printer); });
  preview.exec();
}

void COlmiraPackageCheckView::OnEditFind() { ShowFindReplace(false); }

void COlmiraPackageCheckView::OnEditReplace() { ShowFindReplace(true); }

void COlmiraPackageCheckView::OnEditRepeat() {
  if (m_lastFindText.isEmpty()) {
    ShowFindReplace(false);
    return;
  }
  FindOrTell(m_lastFindText, m_lastFindFlags);
}

void COlmiraPackageCheckView::FindOrTell(const QString& text, QTextDocument::FindFlags flags) {
  if (!FindText(text, flags)) TellNotFound(text);
}

void COlmiraPackageCheckView::TellNotFound(const QString& text) const {
  // A beep alone goes unnoticed on most desktops: the user is told in a box.
  ShowMessage(QStringLiteral("Cannot find the string '%1'.").arg(text), false);
}

void COlmiraPackageCheckView::ShowFindReplace(bool replaceMode) {
  if (m_findDialog && m_findDialog->IsReplaceMode() != replaceMode) {
    m_findDialog->close();
    m_findDialog->deleteLater();
  }
  if (!m_findDialog || m_findDialog->IsReplaceMode() != replaceMode) {
    m_findDialog = new CFindReplaceDlg(replaceMode, this);
    m_findDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_findDialog, &CFindReplaceDlg::findNext, this, [this] {
      m_lastFindText = m_findDialog->GetFindText();
      m_lastFindFlags = m_findDialog->GetFlags();
      FindOrTell(m_lastFindText, m_lastFindFlags);
    });
    connect(m_findDialog, &CFindReplaceDlg::replaceCurrent, this, &COlmiraPackageCheckView::OnDialogReplaceCurrent);
    connect(m_findDialog, &CFindReplaceDlg::replaceAll, this, &COlmiraPackageCheckView::OnDialogReplaceAll);
  }
  const QString selected = textCursor().selectedText();
  const bool oneLine = !selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) &&
                       !selected.contains(QChar::LineSeparator);
  m_findDialog->SetFindText(oneLine ? selected : m_lastFindText);
  m_findDialog->show();
  m_findDialog->raise();
  m_findDialog->activateWindow();
}

void COlmiraPackageCheckView::OnDialogReplaceCurrent() {
  const QString what = m_findDialog->GetFindText();
  const QTextDocument::FindFlags flags = m_findDialog->GetFlags();
  m_lastFindText = what;
  m_lastFindFlags = flags;
  QTextCursor cursor = textCursor();
  const Qt::CaseSensitivity sensitivity =
      flags.testFlag(QTextDocument::FindCaseSensitively) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (cursor.hasSelection() && cursor.selectedText().compare(what, sensitivity) == 0) {
    cursor.insertText(m_findDialog->GetReplaceText());
    setTextCursor(cursor);
  }
  FindOrTell(what, flags);
}

void COlmiraPackageCheckView::OnDialogReplaceAll() {
  m_lastFindText = m_findDialog->GetFindText();
  m_lastFindFlags = m_findDialog->GetFlags();
  if (ReplaceAll(m_lastFindText, m_findDialog->GetReplaceText(), m_lastFindFlags) == 0) TellNotFound(m_lastFindText);
}

bool COlmiraPackageCheckView::FindText(const QString& text, QTextDocument::FindFlags flags) {
  if (text.isEmpty()) return false;
  QTextCursor found = document()->find(text, textCursor(), flags);
  if (found.isNull()) {
    // Once round: from the other end of the content up to where the search began.
    QTextCursor from(document());
    if (flags.testFlag(QTextDocument::FindBackward)) from.movePosition(QTextCursor::End);
    found = document()->find(text, from, flags);
  }
  if (found.isNull()) return false;
  setTextCursor(found);
  return true;
}

int COlmiraPackageCheckView::ReplaceAll(const QString& text, const QString& replacement,
                                        QTextDocument::FindFlags flags) {
  if (text.isEmpty()) return 0;
  flags &= ~QTextDocument::FindBackward;
  int count = 0;
  QTextCursor edit(document());
  edit.beginEditBlock();
  QTextCursor found = document()->find(text, 0, flags);
  while (!found.isNull()) {
    found.insertText(replacement);
    ++count;
    // Go on after the replacement, so that a replacement holding the text is not searched again.
    found = document()->find(text, found.position(), flags);
  }
  edit.endEditBlock();
  return count;
}

void COlmiraPackageCheckView::OnEditPasteSpecial() {
  const QMimeData* source = QApplication::clipboard()->mimeData();
  if (source == nullptr) return;
  QStringList choices;
  if (source->hasImage()) choices << QStringLiteral("Picture");
  if (source->hasHtml()) choices << QStringLiteral("Formatted text");
  if (source->hasText()) choices << QStringLiteral("Unformatted text");
  if (choices.isEmpty()) {
    QApplication::beep();
    return;
  }
  bool ok = false;
  const QString choice =
      QInputDialog::getItem(this, QStringLiteral("Paste Special"), QStringLiteral("&As:"), choices, 0, false, &ok);
  if (!ok) return;
  if (choice == QLatin1String("Picture")) {
    const std::optional<RichTextPicture> picture =
        COlmiraPackageCheckCntrItem::PictureFromImage(qvariant_cast<QImage>(source->imageData()));
    if (!picture || !InsertPicture(*picture)) QApplication::beep();
  } else if (choice == QLatin1String("Formatted text")) {
    textCursor().insertHtml(source->html());
  } else {
    textCursor().insertText(source->text());
  }
}

void COlmiraPackageCheckView::OnInsertObject() {
  if (m_prompts == nullptr || !m_prompts->pictureFileName) return;
  const QString path = m_prompts->pictureFileName(this);
  if (!path.isEmpty()) InsertPictureFile(path);
}

bool COlmiraPackageCheckView::InsertPictureFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessage(QStringLiteral("Cannot open the file %1.\n%2").arg(path, file.errorString()), true);
    return false;
  }
  if (file.size() > kMaxPictureFileSize) {
    ShowMessage(QStringLiteral("The file %1 is too large to insert.").arg(path), true);
    return false;
  }
  const std::optional<RichTextPicture> picture = COlmiraPackageCheckCntrItem::PictureFromFileData(file.readAll());
  if (!picture || !InsertPicture(*picture)) {
    ShowMessage(QStringLiteral("The file %1 is not a picture that can be inserted.").arg(path), true);
    return false;
  }
  return true;
}

bool COlmiraPackageCheckView::InsertPicture(const RichTextPicture& picture) {
  COlmiraPackageCheckCntrItem* item = GetDocument()->CreateClientItem(picture);
  if (item == nullptr) return false;
  textCursor().insertImage(item->MakeFormat());
  return true;
}

COlmiraPackageCheckCntrItem* COlmiraPackageCheckView::GetSelectedItem() const {
  const QTextCursor selection = textCursor();
  if (selection.selectionEnd() - selection.selectionStart() != 1) return nullptr;
  QTextCursor probe(document());
  probe.setPosition(selection.selectionEnd());  // the format of the character before it
  const QTextCharFormat format = probe.charFormat();
  if (!format.isImageFormat()) return nullptr;
  return GetDocument()->FindItem(format.toImageFormat().name());
}

void COlmiraPackageCheckView::OnObjectProperties() {
  if (const COlmiraPackageCheckCntrItem* item = GetSelectedItem()) ShowMessage(item->Describe(), false);
}

void COlmiraPackageCheckView::ConnectCommands(CMainFrame& frame, const UserPrompts* prompts) {
  m_prompts = prompts;
  const auto on = [&frame, this](int id, auto handler) {
    connect(frame.GetAction(id), &QAction::triggered, this, handler);
  };
  on(cmd::ID_PACKAGE_ANALYSIS, [this] { OnPackageAnalysis(); });
  on(cmd::ID_FILE_PRINT, [this] { OnFilePrint(); });
  on(cmd::ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
  on(cmd::ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  on(cmd::ID_EDIT_UNDO, [this] { undo(); });
  on(cmd::ID_EDIT_CUT, [this] { cut(); });
  on(cmd::ID_EDIT_COPY, [this] { copy(); });
  on(cmd::ID_EDIT_PASTE, [this] { paste(); });
  on(cmd::ID_EDIT_PASTE_SPECIAL, [this] { OnEditPasteSpecial(); });
  on(cmd::ID_EDIT_SELECT_ALL, [this] { selectAll(); });
  on(cmd::ID_EDIT_FIND, [this] { OnEditFind(); });
  on(cmd::ID_EDIT_REPEAT, [this] { OnEditRepeat(); });
  on(cmd::ID_EDIT_REPLACE, [this] { OnEditReplace(); });
  on(cmd::ID_OLE_INSERT_NEW, [this] { OnInsertObject(); });
  on(cmd::ID_OLE_EDIT_PROPERTIES, [this] { OnObjectProperties(); });

  // Enabled states follow the view, as the edit menu's users expect.
  QAction* undoAction = frame.GetAction(cmd::ID_EDIT_UNDO);
  QAction* cutAction = frame.GetAction(cmd::ID_EDIT_CUT);
  QAction* copyAction = frame.GetAction(cmd::ID_EDIT_COPY);
  QAction* pasteAction = frame.GetAction(cmd::ID_EDIT_PASTE);
  QAction* pasteSpecialAction = frame.GetAction(cmd::ID_EDIT_PASTE_SPECIAL);
  QAction* propertiesAction = frame.GetAction(cmd::ID_OLE_EDIT_PROPERTIES);
  QAction* verbAction = frame.GetAction(cmd::ID_OLE_VERB_FIRST);
  undoAction->setEnabled(document()->isUndoAvailable());
  connect(this, &QTextEdit::undoAvailable, undoAction, &QAction::setEnabled);
  cutAction->setEnabled(false);
  copyAction->setEnabled(false);
  connect(this, &QTextEdit::copyAvailable, cutAction, &QAction::setEnabled);
  connect(this, &QTextEdit::copyAvailable, copyAction, &QAction::setEnabled);
  const auto updatePaste = [this, pasteAction, pasteSpecialAction] {
    const bool can = canPaste();
    pasteAction->setEnabled(can);
    pasteSpecialAction->setEnabled(can);
  };
  updatePaste();
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, updatePaste);
  const auto updateObject = [this, propertiesAction, verbAction] {
    const bool picture = GetSelectedItem() != nullptr;
    propertiesAction->setEnabled(picture);
    // Pictures have no verbs: the item names the selected object, disabled.
    verbAction->setText(picture ? QStringLiteral("Picture &Object") : QStringLiteral("&Object"));
  };
  updateObject();
  connect(this, &QTextEdit::selectionChanged, this, updateObject);
  connect(this, &QTextEdit::cursorPositionChanged, this, updateObject);
}

bool COlmiraPackageCheckView::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void COlmiraPackageCheckView::insertFromMimeData(const QMimeData* source) {
  if (source->hasImage()) {
    const std::optional<RichTextPicture> picture =
        COlmiraPackageCheckCntrItem::PictureFromImage(qvariant_cast<QImage>(source->imageData()));
    if (picture && InsertPicture(*picture)) return;
  }
  QTextEdit::insertFromMimeData(source);
}

void COlmiraPackageCheckView::ShowMessage(const QString& text, bool error) const {
  const QByteArray utf8 = text.toUtf8();
  const QByteArray caption = QApplication::applicationName().toUtf8();
  platform::MessageBox(utf8.constData(), caption.constData(),
                       error ? platform::MB_OK | platform::MB_ICONSTOP : platform::MB_OK);
}

void COlmiraPackageCheckView::AssertValid() const {
  LibObject::AssertValid();
  OLMIRA_ASSERT(m_document != nullptr);
  OLMIRA_ASSERT(document() == m_document->GetContent());
}

void COlmiraPackageCheckView::Dump(platform::DumpContext& context) const {
  LibObject::Dump(context);
  context << "  margins (twips) " << static_cast<long long>(m_pageMargins.left()) << "\n";
}

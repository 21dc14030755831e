#pragma once
// COlmiraPackageCheckView: the rich-text view of the report document. It
// shows and edits the document's content in an 8-point fixed-pitch font
// ("Courier New", or the font the system puts in its place), prints and
// previews it inside half-inch margins, and carries the package-analysis
// command, which replaces the whole content with a freshly built report.
// Editing, find and replace, and embedded pictures (insert, paste, paste
// special, properties) are the usual commands of a rich-text editor.
//
// Thread-safety: user-interface thread only.

#include <QMarginsF>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

#include "Platform/Object.h"
#include "RichText.h"

class CFindReplaceDlg;
class CMainFrame;
class COlmiraPackageCheckCntrItem;
class COlmiraPackageCheckDoc;
class QPrinter;
struct UserPrompts;

class COlmiraPackageCheckView : public QTextEdit, public platform::LibObject {
  Q_OBJECT
  OLMIRA_RUNTIME_CLASS(COlmiraPackageCheckView)

 public:
  static constexpr const char* kFontFamily = "Courier New";
  static constexpr int kFontTenthsOfPoint = 80;
  static constexpr int kMarginTwips = 720;  // on each side of the page

  // Shows `document`'s content. REQUIRES: document not null; it outlives the view.
  explicit COlmiraPackageCheckView(COlmiraPackageCheckDoc* document, QWidget* parent = nullptr);
  ~COlmiraPackageCheckView() override;

  COlmiraPackageCheckDoc* GetDocument() const;

  // Runs for each new or opened document: the view's font becomes the
  // content's default character format, and the caret goes to the start.
  void OnInitialUpdate();

  // The package-analysis command: the whole content becomes the report, in
  // the default format; nothing of the old content is kept.
  void OnPackageAnalysis();

  // ----- Printing -----
  // The page margins in twips (1/1440 inch): half an inch on each side until
  // the user sets others in Print Setup.
  QMarginsF GetPageMargins() const { return m_pageMargins; }
  void SetPageMargins(const QMarginsF& twips);
  // Prints the content on `printer` inside the page margins, as a job named
  // after the document.
  bool PrintTo(QPrinter& printer) const;
  // The printer that Print, Print Preview and Print Setup share.
  // REQUIRES: printer outlives the view.
  void SetPrinter(QPrinter* printer) { m_printer = printer; }
  void OnFilePrint();
  // Prints without the print dialog; false (and a message) when it cannot.
  bool OnFilePrintDirect();
  void OnFilePrintPreview();

  // ----- Editing -----
  void OnEditFind();
  void OnEditReplace();
  // Find Next: repeats the last search (or opens Find when there is none).
  void OnEditRepeat();
  void OnEditPasteSpecial();
  // Searches from the cursor to the end (the start when searching backward),
  // then once round from the other end; selects the match. False when the
  // text is nowhere in the content.
  bool FindText(const QString& text, QTextDocument::FindFlags flags);
  // Replaces every match in the whole content as one undoable step; returns the count.
  int ReplaceAll(const QString& text, const QString& replacement, QTextDocument::FindFlags flags);

  // ----- Embedded pictures -----
  void OnInsertObject();
  // Inserts the picture file at the cursor; false (and a message) when the
  // file cannot be read or is no picture.
  bool InsertPictureFile(const QString& path);
  // Inserts a picture at the cursor; false when it cannot be decoded.
  bool InsertPicture(const RichTextPicture& picture);
  // The embedded item that is selected alone, or null.
  COlmiraPackageCheckCntrItem* GetSelectedItem() const;
  void OnObjectProperties();

  // Connects the commands the view handles and keeps their enabled state.
  void ConnectCommands(CMainFrame& frame, const UserPrompts* prompts);

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Caret and scroll position at the start of the content.
  void ShowFromStart();
  void ShowFindReplace(bool replaceMode);
  // Finds, or tells the user in a message box that the text is not there.
  void FindOrTell(const QString& text, QTextDocument::FindFlags flags);
  void TellNotFound(const QString& text) const;
  void OnDialogReplaceCurrent();
  void OnDialogReplaceAll();
  void ShowMessage(const QString& text, bool error) const;

  COlmiraPackageCheckDoc* m_document;
  QMarginsF m_pageMargins;
  QPrinter* m_printer = nullptr;
  const UserPrompts* m_prompts = nullptr;
  QPointer<CFindReplaceDlg> m_findDialog;
  QString m_lastFindText;
  QTextDocument::FindFlags m_lastFindFlags;
};

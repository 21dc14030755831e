#pragma once
// COlmiraPackageCheckDoc: the tool's one document, a rich-text document (text
// and embedded pictures) that the report view shows and edits. It owns the
// content, its file (saved and opened as rich text format; plain text files
// open too), the embedded items, and the package inspector that builds the
// report.
//
// One document lives from start-up to the end of the tool; File New and
// File Open reuse it. Failures to open or save are told to the user in a
// message box; a file that cannot be opened leaves the content as it was.
//
// Thread-safety: user-interface thread only.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "OlmiraPackage/OlmiraPackage.h"
#include "Platform/Object.h"
#include "RichText.h"

class CMainFrame;
class COlmiraPackageCheckCntrItem;
class QTextDocument;
class QWidget;
struct UserPrompts;

class COlmiraPackageCheckDoc : public QObject, public platform::LibObject {
  Q_OBJECT
  OLMIRA_RUNTIME_CLASS(COlmiraPackageCheckDoc)

 public:
  explicit COlmiraPackageCheckDoc(QObject* parent = nullptr);
  ~COlmiraPackageCheckDoc() override;
  COlmiraPackageCheckDoc(const COlmiraPackageCheckDoc&) = delete;
  COlmiraPackageCheckDoc& operator=(const COlmiraPackageCheckDoc&) = delete;

  // The content, owned by the document.
  QTextDocument* GetContent() const { return m_content; }

  // ----- Document life -----
  // Empties the document: no content, no items, untitled, unmodified.
  bool OnNewDocument();
  // Reads `path` into the document. A file that starts with "{\rtf" is read as
  // rich text, any other as plain text (UTF-8, or Windows-1252 when it is not
  // valid UTF-8). On failure shows why and returns false, content unchanged.
  bool OnOpenDocument(const QString& path);
  // Writes the content to `path` as rich text format (replacing the file only
  // once the whole new file is written). On failure shows why and returns false.
  bool OnSaveDocument(const QString& path);

  // The file's path; empty while untitled.
  const QString& GetPathName() const { return m_pathName; }
  // Sets the path and the title (the file's name); emits pathNameChanged.
  void SetPathName(const QString& path);
  // "Untitled", or the file's name.
  const QString& GetTitle() const { return m_title; }
  bool IsModified() const;
  void SetModifiedFlag(bool modified);

  // ----- Commands -----
  // File Save: saves to the document's file, or asks for one when untitled.
  bool OnFileSave();
  // File Save As: asks for a file, then saves.
  bool OnFileSaveAs();
  // Saves to `path`; an empty path asks the user (Save As). On success the
  // document takes the path and is unmodified.
  bool DoSave(const QString& path);
  // The guard before the content would be dropped (New, Open, Exit): when
  // modified, asks whether to save. False when the user cancels or saving fails.
  bool SaveModified();
  // The question boxes and file dialogs, and the window that owns them.
  // REQUIRES: prompts outlives the document's commands.
  void SetPrompts(const UserPrompts* prompts, QWidget* window);
  // Connects the commands the document handles: Save, Save As, and Links
  // (always disabled: pictures are embedded, never linked).
  void ConnectCommands(CMainFrame& frame);

  // ----- Embedded items -----
  // Makes the item for a picture and registers its image with the content.
  // Null when the picture's data cannot be decoded. The document owns the item.
  COlmiraPackageCheckCntrItem* CreateClientItem(const RichTextPicture& picture);
  // The item whose image is named `imageName`, or null.
  COlmiraPackageCheckCntrItem* FindItem(const QString& imageName) const;
  QList<COlmiraPackageCheckCntrItem*> GetItems() const;

  // ----- The package report -----
  // The whole report for the moment the clock gives (the current time unless
  // a clock is set). Changes nothing in the document.
  std::string BuildReport() const;
  // Replaces the clock of the report's date line (empty: the system clock).
  void SetReportClock(std::function<std::time_t()> clock);

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 signals:
  // The path was set by an open or a save (the recent-file list follows it).
  void pathNameChanged(const QString& path);
  // The title or the modified flag changed.
  void titleChanged();

 private:
  void DeleteContents();
  std::optional<RichTextPicture> FindPicture(const QString& imageName) const;
  void ShowError(const QString& text) const;

  QTextDocument* m_content;
  OlmiraPackage m_package;
  std::function<std::time_t()> m_clock;
  QString m_pathName;
  QString m_title;
  int m_nextItemNumber = 1;
  const UserPrompts* m_prompts = nullptr;
  QWidget* m_window = nullptr;
};

/*
 * Holds the report's content in a QTextDocument and moves it to and from files. Opening reads the
 * file up to a size limit and parses it as RTF or decodes it as plain text before the old content
 * is touched. Each decodable picture becomes a child item whose image is registered under a
 * numbered resource name. Saving turns the content back into RichText, resolving each image name
 * to its item's picture or to the resource image, and writes RTF through QSaveFile. The modified
 * flag lives in the QTextDocument, and the prompts given by SetPrompts drive Save As and the
 * unsaved-changes question.
 */
#include "OlmiraPackageCheckDoc.h"

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include "CntrItem.h"
#include "CommandIds.h"
#include "MainFrm.h"
#include "OlmiraPackage/PackageReport.h"
#include "Platform/Memory.h"
#include "Platform/MessageBox.h"
#include "Platform/Trace.h"
#include "RichTextConversion.h"
#include "RtfCodec.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "UserPrompts.h"

namespace {

// 256 MiB, that is 268,435,456 bytes.
constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
const char* const kUntitled = "Untitled";
// Image resources are named with this scheme and a running number, such as olmira-object:1.
const char* const kItemScheme = "olmira-object";

// Plain text: UTF-8 when it is valid UTF-8, otherwise Windows-1252; any
// carriage return before a line feed (or alone) ends the line too.
QString DecodePlainText(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(data);
  // The UTF-8 decoding is tried on the whole file first; any invalid sequence switches the whole
  // text to one character per byte.
  if (utf8.hasError()) {
    text.clear();
    text.reserve(data.size());
    for (const char byte : data) {
      const char32_t c = rtfcodec::FromCp1252(static_cast<unsigned char>(byte));
      text.append(QChar(static_cast<char16_t>(c)));
    }
  }
  // A leading byte order mark is dropped so it does not become the first character of the content.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // CR LF must be replaced before lone CRs: "a\r\r\nb" becomes "a\r\nb" and then "a\n\nb", two
  // line ends, whereas the other order would turn every CR LF into two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Reads the whole file into *data when it holds at most kMaxFileSize bytes.
// The size the file claims is only a first refusal: the reads themselves
// stop one byte past the limit, so a file that grows meanwhile, or a device
// without a size, cannot take more memory either. False with no error set on
// the file: it is too large.
bool ReadBounded(QFile& file, QByteArray* data) {
  if (file.size() > kMaxFileSize) return false;
  constexpr qint64 kChunk = qint64(1) << 20;
  for (;;) {
    // Example: with exactly kMaxFileSize bytes read, room is 1. The next read then returns empty
    // at end of file, so the file is accepted; a further byte makes room 0 and the file is
    // refused.
    const qint64 room = kMaxFileSize + 1 - data->size();
    if (room <= 0) return false;
    const QByteArray chunk = file.read(std::min(kChunk, room));
    // The error is checked before the empty chunk, so a failed read is not taken for end of file.
    if (file.error() != QFileDevice::NoError) return false;
    if (chunk.isEmpty()) return true;
    data->append(chunk);
  }
}

}  // namespace

COlmiraPackageCheckDoc::COlmiraPackageCheckDoc(QObject* parent)
    : QObject(parent), m_content(new QTextDocument(this)), m_title(QLatin1String(kUntitled)) {
  // The title carries the modified mark, so every change of the content's modified state re-emits
  // titleChanged.
  connect(m_content, &QTextDocument::modificationChanged, this, &COlmiraPackageCheckDoc::titleChanged);
}

COlmiraPackageCheckDoc::~COlmiraPackageCheckDoc() = default;

// Only titleChanged is emitted, so a new document leaves the recent-file list alone.
bool COlmiraPackageCheckDoc::OnNewDocument() {
  DeleteContents();
  m_pathName.clear();
  m_title = QLatin1String(kUntitled);
  emit titleChanged();
  return true;
}

bool COlmiraPackageCheckDoc::OnOpenDocument(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowError(QStringLiteral("Cannot open the file %1.\n%2").arg(path, file.errorString()));
    return false;
  }
  QByteArray data;
  if (!ReadBounded(file, &data)) {
    // ReadBounded returns false either on a read error or for a too-large file, and the file's
    // error state tells the two apart.
    if (file.error() != QFileDevice::NoError) {
      ShowError(QStringLiteral("Cannot read the file %1.\n%2").arg(path, file.errorString()));
    } else {
      ShowError(QStringLiteral("Cannot open the file %1: it is larger than %2 MiB, the limit for a report.")
                    .arg(path)
                    .arg(kMaxFileSize / (1024 * 1024)));
    }
    return false;
  }

  // Everything that can fail happens before the content is touched.
  std::optional<RichText> rich;
  const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
  // Damaged rich text ends the open here, with the old content still in place.
  if (LooksLikeRtf(bytes)) {
    RtfReadResult result = ReadRtf(bytes);
    if (!result.ok) {
      ShowError(QStringLiteral("Cannot open the file %1: the rich text in it is damaged (%2).")
                    .arg(path, QString::fromStdString(result.error)));
      return false;
    }
    rich = std::move(result.text);
  }

  // DeleteContents also deletes the items of the previous content.
  DeleteContents();
  // Disabling undo clears the undo stacks and keeps the load from being recorded as an edit the
  // user could undo; it is switched back on after the load.
  m_content->setUndoRedoEnabled(false);
  if (rich) {
    // One edit block that starts by emptying the content: the layout then
    // sees one change from nothing to the whole text, and lays it out once,
    // in steps, instead of once per inserted paragraph.
    QTextCursor cursor(m_content);
    cursor.beginEditBlock();
    m_content->clear();
    // A picture that cannot be decoded is left out, and the rest of the text is still inserted.
    InsertRichText(cursor, *rich, [this](QTextCursor& at, const RichTextPicture& picture) {
      if (COlmiraPackageCheckCntrItem* item = CreateClientItem(picture)) {
        at.insertImage(item->MakeFormat());
      } else {
        OLMIRA_TRACE("A picture of the file cannot be shown and is left out\n");
      }
    });
    cursor.endEditBlock();
    // The parsed text is freed here, so that its memory can be released with the rest just below.
    rich.reset();
  } else {
    m_content->setPlainText(DecodePlainText(data));
  }
  data.clear();
  platform::ReleaseFreeMemory();  // the file's bytes, what was read from them, and the old content
  m_content->setUndoRedoEnabled(true);
  // Loading set the modified flag, so it is cleared: a file just opened counts as unchanged.
  m_content->setModified(false);
  // This emits pathNameChanged, which adds the file to the recent-file list.
  SetPathName(path);
  return true;
}

bool COlmiraPackageCheckDoc::OnSaveDocument(const QString& path) {
  const QFont font = m_content->defaultFont();
  RtfWriteDefaults defaults;
  defaults.fontFamily = font.families().value(0, font.family()).toStdString();
  // The size is given in half points, rounded: 10.5 pt gives 21.5 and then 21, and 11 pt gives 22.
  // A font sized in pixels reports -1 and keeps the default size.
  defaults.halfPoints = font.pointSizeF() > 0 ? static_cast<int>(font.pointSizeF() * 2 + 0.5) : defaults.halfPoints;
  const std::string rtf =
      WriteRtf(ToRichText(*m_content, [this](const QString& name) { return FindPicture(name); }), defaults);

  QSaveFile file(path);
  // QSaveFile only replaces the file at commit; a short write or a failed commit leaves the old
  // file.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(rtf.data(), static_cast<qint64>(rtf.size())) != static_cast<qint64>(rtf.size()) || !file.commit()) {
    ShowError(QStringLiteral("Cannot save the file %1.\n%2").arg(path, file.errorString()));
    return false;
  }
  // Only the modified flag is cleared here; DoSave takes the new path.
  m_content->setModified(false);
  return true;
}

void COlmiraPackageCheckDoc::SetPathName(const QString& path) {
  // The path is kept absolute, so the recent-file list gets one form of each file, and the title
  // is the bare file name.
  m_pathName = QFileInfo(path).absoluteFilePath();
  m_title = QFileInfo(path).fileName();
  emit pathNameChanged(m_pathName);
  emit titleChanged();
}

bool COlmiraPackageCheckDoc::IsModified() const { return m_content->isModified(); }

void COlmiraPackageCheckDoc::SetModifiedFlag(bool modified) { m_content->setModified(modified); }

bool COlmiraPackageCheckDoc::OnFileSave() { return DoSave(m_pathName); }

bool COlmiraPackageCheckDoc::OnFileSaveAs() { return DoSave(QString()); }

bool COlmiraPackageCheckDoc::DoSave(const QString& path) {
  QString target = path;
  if (target.isEmpty()) {
    // Without a save prompt Save As fails, so choosing Save in SaveModified then returns false.
    if (m_prompts == nullptr || !m_prompts->saveFileName) return false;
    // The dialog suggests the current full path, or "Untitled" for a new document.
    const QString suggested = m_pathName.isEmpty() ? m_title : m_pathName;
    target = m_prompts->saveFileName(m_window, suggested);
    if (target.isEmpty()) return false;  // cancelled
  }
  if (!OnSaveDocument(target)) return false;
  // Taking the path after the save emits pathNameChanged, so a saved file joins the recent-file
  // list.
  SetPathName(target);
  return true;
}

bool COlmiraPackageCheckDoc::SaveModified() {
  if (!IsModified()) return true;
  // Without a question prompt the content may be dropped without asking.
  if (m_prompts == nullptr || !m_prompts->saveChanges) return true;
  switch (m_prompts->saveChanges(m_window, m_title)) {
    case QMessageBox::Save:
      // Save on an untitled document asks for a file; cancelling that dialog returns false, and
      // the content stays.
      return OnFileSave();
    case QMessageBox::Discard:
      return true;
    // Cancel, or any other answer, keeps the content.
    default:
      return false;
  }
}

void COlmiraPackageCheckDoc::SetPrompts(const UserPrompts* prompts, QWidget* window) {
  m_prompts = prompts;
  m_window = window;
}

void COlmiraPackageCheckDoc::ConnectCommands(CMainFrame& frame) {
  // The results are ignored: failures have already been shown to the user.
  connect(frame.GetAction(cmd::ID_FILE_SAVE), &QAction::triggered, this, [this] { OnFileSave(); });
  connect(frame.GetAction(cmd::ID_FILE_SAVE_AS), &QAction::triggered, this, [this] { OnFileSaveAs(); });
  frame.GetAction(cmd::ID_OLE_EDIT_LINKS)->setEnabled(false);
}

COlmiraPackageCheckCntrItem* COlmiraPackageCheckDoc::CreateClientItem(const RichTextPicture& picture) {
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(picture.data.data()),
                          static_cast<int>(std::min<std::size_t>(picture.data.size(), INT32_MAX)))) {
    return nullptr;
  }
  QUrl name;
  name.setScheme(QLatin1String(kItemScheme));
  // The counter is never reset, not even by DeleteContents, so a resource name is never reused
  // while the document lives.
  name.setPath(QString::number(m_nextItemNumber++));
  m_content->addResource(QTextDocument::ImageResource, name, image);
  // The item is a direct child of the document; GetItems and DeleteContents find it that way.
  return new COlmiraPackageCheckCntrItem(picture, image, name, this);
}

COlmiraPackageCheckCntrItem* COlmiraPackageCheckDoc::FindItem(const QString& imageName) const {
  for (COlmiraPackageCheckCntrItem* item : GetItems()) {
    // Matched by the whole URL text, such as "olmira-object:3".
    if (item->GetName().toString() == imageName) return item;
  }
  return nullptr;
}

QList<COlmiraPackageCheckCntrItem*> COlmiraPackageCheckDoc::GetItems() const {
  // Only direct children count as items.
  return findChildren<COlmiraPackageCheckCntrItem*>(QString(), Qt::FindDirectChildrenOnly);
}

std::string COlmiraPackageCheckDoc::BuildReport() const {
  // With a clock set, its time is passed to the report; otherwise the overload without a time is
  // used.
  return m_clock ? BuildPackageReport(m_package, m_clock()) : BuildPackageReport(m_package);
}

void COlmiraPackageCheckDoc::SetReportClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

void COlmiraPackageCheckDoc::DeleteContents() {
  m_content->clear();  // the image resources go with it
  m_content->clearUndoRedoStacks();
  // The items are deleted after the content no longer refers to their images.
  qDeleteAll(GetItems());
  m_content->setModified(false);
}

std::optional<RichTextPicture> COlmiraPackageCheckDoc::FindPicture(const QString& imageName) const {
  if (const COlmiraPackageCheckCntrItem* item = FindItem(imageName)) return item->GetPicture();
  // A picture that came in with pasted formatted text, held only as a resource.
  const QVariant resource = m_content->resource(QTextDocument::ImageResource, QUrl(imageName));
  QImage image;
  // A name with no resource, or with a resource that is not an image, leaves the image null.
  if (resource.canConvert<QImage>()) image = resource.value<QImage>();
  return COlmiraPackageCheckCntrItem::PictureFromImage(image);
}

void COlmiraPackageCheckDoc::ShowError(const QString& text) const {
  const QByteArray utf8 = text.toUtf8();
  // The caption is the application name InitInstance sets.
  const QByteArray caption = QCoreApplication::applicationName().toUtf8();
  platform::MessageBox(utf8.constData(), caption.constData(), platform::MB_OK | platform::MB_ICONSTOP);
}

void COlmiraPackageCheckDoc::AssertValid() const {
  LibObject::AssertValid();
  OLMIRA_ASSERT(m_content != nullptr);
  // The title is never empty: it is "Untitled" or a file name.
  OLMIRA_ASSERT(!m_title.isEmpty());
}

void COlmiraPackageCheckDoc::Dump(platform::DumpContext& context) const {
  LibObject::Dump(context);
  // The item count is read from the document's direct children.
  context << "  path '" << m_pathName.toStdString() << "', title '" << m_title.toStdString() << "', "
          << static_cast<long long>(GetItems().size()) << " embedded item(s)"
          << (IsModified() ? ", modified\n" : "\n");
}

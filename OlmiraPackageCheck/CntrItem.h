#pragma once
// COlmiraPackageCheckCntrItem: one embedded object of the report document. The
// objects this tool embeds are pictures (inserted from a file, pasted, or read
// from a saved report); each keeps its encoded image file byte for byte, so
// that saving writes back exactly what was read. The view shows the picture
// through the document's image resource named by GetName().
//
// Items are made by COlmiraPackageCheckDoc::CreateClientItem and owned by the
// document; they go when its content is reset or the document is destroyed.
// Pictures are never edited in place, so an item is never active in a view.
//
// Thread-safety: user-interface thread only.

#include <optional>

#include <QImage>
#include <QObject>
#include <QTextImageFormat>
#include <QUrl>

#include "Platform/Object.h"
#include "RichText.h"

class COlmiraPackageCheckDoc;

class COlmiraPackageCheckCntrItem : public QObject, public platform::LibObject {
  Q_OBJECT
  OLMIRA_RUNTIME_CLASS(COlmiraPackageCheckCntrItem)

 public:
  // REQUIRES: `image` is the decoded `picture`; `container` not null.
  COlmiraPackageCheckCntrItem(RichTextPicture picture, QImage image, QUrl name, COlmiraPackageCheckDoc* container);
  ~COlmiraPackageCheckCntrItem() override;

  COlmiraPackageCheckDoc* GetDocument() const { return m_container; }
  const QUrl& GetName() const { return m_name; }
  const QImage& GetImage() const { return m_image; }
  const RichTextPicture& GetPicture() const { return m_picture; }

  // The format that places the picture in the text, at its display size.
  QTextImageFormat MakeFormat() const;
  // A line for the Object Properties box: kind, pixel size, bytes.
  QString Describe() const;

  // A picture from the bytes of an image file: PNG and JPEG files are kept as
  // they are, other formats Qt reads are converted to PNG. Empty when the
  // bytes are no picture.
  static std::optional<RichTextPicture> PictureFromFileData(const QByteArray& data);
  // A picture (PNG) from an image, e.g. from the clipboard. Empty for a null image.
  static std::optional<RichTextPicture> PictureFromImage(const QImage& image);

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 private:
  RichTextPicture m_picture;
  QImage m_image;
  QUrl m_name;
  COlmiraPackageCheckDoc* m_container;
};

/*
 * Holds one embedded picture: its encoded bytes, the decoded image and its resource name. It turns
 * them into the text format that places the picture and into a descriptive line. The static
 * factories make a RichTextPicture from file bytes or from an image. They keep PNG and JPEG bytes
 * as they are, re-encode anything else as PNG, and record both the pixel size and a goal size in
 * twips.
 */
#include "CntrItem.h"

#include <QBuffer>

#include "OlmiraPackageCheckDoc.h"
#include "Platform/Trace.h"

namespace {

constexpr int kTwipsPerPixel = 15;  // at 96 pixels per inch

// Returns false, rather than reading out of bounds, when data is shorter than the signature.
bool StartsWith(const QByteArray& data, const char* signature, qsizetype length) {
  return data.size() >= length && std::equal(signature, signature + length, data.constData());
}

}  // namespace

COlmiraPackageCheckCntrItem::COlmiraPackageCheckCntrItem(RichTextPicture picture, QImage image, QUrl name,
                                                         COlmiraPackageCheckDoc* container)
    : QObject(container),
      m_picture(std::move(picture)),
      m_image(std::move(image)),
      m_name(std::move(name)),
      m_container(container) {
  OLMIRA_ASSERT(container != nullptr);
  OLMIRA_ASSERT(!m_image.isNull());
}

COlmiraPackageCheckCntrItem::~COlmiraPackageCheckCntrItem() = default;

QTextImageFormat COlmiraPackageCheckCntrItem::MakeFormat() const {
  QTextImageFormat format;
  format.setName(m_name.toString());
  // A goal size of zero or less falls back to the image's own pixels; a goal of 1500 twips gives
  // 100 pixels.
  const double width = m_picture.goalWidthTwips > 0 ? double(m_picture.goalWidthTwips) / kTwipsPerPixel
                                                    : double(m_image.width());
  const double height = m_picture.goalHeightTwips > 0 ? double(m_picture.goalHeightTwips) / kTwipsPerPixel
                                                      : double(m_image.height());
  format.setWidth(width);
  format.setHeight(height);
  return format;
}

QString COlmiraPackageCheckCntrItem::Describe() const {
  const char* kind = m_picture.format == RichTextPicture::Format::Jpeg ? "JPEG" : "PNG";
  return QStringLiteral("%1 picture, %2 x %3 pixels, %4 bytes")
      .arg(QLatin1String(kind))
      .arg(m_image.width())
      .arg(m_image.height())
      .arg(m_picture.data.size());
}

std::optional<RichTextPicture> COlmiraPackageCheckCntrItem::PictureFromFileData(const QByteArray& data) {
  QImage image;
  // Decoding comes first, so bytes Qt cannot read are rejected even if they start with a known
  // signature.
  if (!image.loadFromData(data)) return std::nullopt;
  RichTextPicture picture;
  if (StartsWith(data, "\x89PNG\r\n\x1a\n", 8)) {
    picture.format = RichTextPicture::Format::Png;
    picture.data.assign(data.constData(), static_cast<std::size_t>(data.size()));
  } else if (StartsWith(data, "\xff\xd8\xff", 3)) {
    picture.format = RichTextPicture::Format::Jpeg;
    picture.data.assign(data.constData(), static_cast<std::size_t>(data.size()));
  } else {
    // Any other readable format is re-encoded from the decoded image, so its original bytes are
    // not kept.
    return PictureFromImage(image);
  }
  picture.widthPixels = image.width();
  picture.heightPixels = image.height();
  // The goal size is the pixel size at 15 twips per pixel: 640 pixels give 9600 twips.
  picture.goalWidthTwips = image.width() * kTwipsPerPixel;
  picture.goalHeightTwips = image.height() * kTwipsPerPixel;
  return picture;
}

std::optional<RichTextPicture> COlmiraPackageCheckCntrItem::PictureFromImage(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A failed PNG encode yields no picture.
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  RichTextPicture picture;
  picture.format = RichTextPicture::Format::Png;
  picture.data.assign(png.constData(), static_cast<std::size_t>(png.size()));
  picture.widthPixels = image.width();
  picture.heightPixels = image.height();
  picture.goalWidthTwips = image.width() * kTwipsPerPixel;
  picture.goalHeightTwips = image.height() * kTwipsPerPixel;
  return picture;
}

void COlmiraPackageCheckCntrItem::AssertValid() const {
  LibObject::AssertValid();
  OLMIRA_ASSERT(m_container != nullptr);
  OLMIRA_ASSERT(!m_image.isNull());
  OLMIRA_ASSERT(!m_picture.data.empty());
}

void COlmiraPackageCheckCntrItem::Dump(platform::DumpContext& context) const {
  LibObject::Dump(context);
  context << "  picture " << m_name.toString().toStdString() << ": " << Describe().toStdString() << "\n";
}

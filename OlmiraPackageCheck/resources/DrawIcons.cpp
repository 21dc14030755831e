// Draws the tool's bundled images: the application icon (16 and 32 pixels)
// and the toolbar buttons (16 pixels). Run it again after changing a drawing
// and commit the PNG files it writes:
//   olmira_draw_icons <folder holding icons/ and toolbar/>

#include <cstdio>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Drawings are made on a 32 x 32 grid and scaled to the image size.
bool Save(const QString& path, int size, const Drawing& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is filled with transparent first, or stray colours
  // would show around the drawing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Scaling maps the 32-unit grid onto the image, pen widths included. At size 16 the factor is
  // 0.5, so a point at (24, 24) lands on pixel (12, 12).
  painter.scale(size / 32.0, size / 32.0);
  draw(painter);
  painter.end();
  // A failed write is reported and returns false, but the caller goes on with the remaining
  // images.
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

const QColor kOutline(60, 45, 30);
const QColor kCardboard(214, 160, 90);
const QColor kCardboardDark(176, 122, 60);

// A closed cardboard box seen from the front and a little above.
void DrawBox(QPainter& p, const QRectF& area) {
  const double x = area.x(), y = area.y(), w = area.width(), h = area.height();
  // The lid band takes 28% of the height. For the application box (y 6, h 22) that is 6.16 units,
  // so the front face starts at y 12.16.
  const double lid = h * 0.28;
  QPainterPath front;
  // The front covers the left three quarters of the width; the side and top fill the remaining
  // quarter as slanted faces.
  front.addRect(QRectF(x, y + lid, w * 0.75, h - lid));
  QPainterPath side;
  side.moveTo(x + w * 0.75, y + lid);
  side.lineTo(x + w, y);
  side.lineTo(x + w, y + h - lid);
  side.lineTo(x + w * 0.75, y + h);
  side.closeSubpath();
  QPainterPath top;
  top.moveTo(x, y + lid);
  // The top's back edge starts a quarter of the width in, so the lid leans right and meets the
  // side's top corner at (x + w, y).
  top.lineTo(x + w * 0.25, y);
  top.lineTo(x + w, y);
  top.lineTo(x + w * 0.75, y + lid);
  top.closeSubpath();
  p.setPen(QPen(kOutline, 1.2));
  p.setBrush(kCardboard);
  p.drawPath(front);
  p.setBrush(kCardboardDark);
  p.drawPath(side);
  // The top is 15% lighter than the front and the side is darker, which keeps the three faces
  // apart even at 16 pixels.
  p.setBrush(kCardboard.lighter(115));
  p.drawPath(top);
  // Tape across the lid and down the front.
  p.setPen(QPen(QColor(240, 220, 170), 2.0));
  // The tape is drawn last so it lies over the outlines. At x + 0.375w it sits halfway across the
  // 0.75w-wide front face.
  p.drawLine(QPointF(x + w * 0.375, y + lid), QPointF(x + w * 0.375, y + h));
}

void DrawCheck(QPainter& p, const QPointF& origin, double scale, const QColor& color) {
  QPainterPath check;
  // The tick's points lie in a 12 x 9 cell scaled by scale; at 1.3 it spans 15.6 x 11.7 grid units
  // from origin.
  check.moveTo(origin + QPointF(0, 5) * scale);
  check.lineTo(origin + QPointF(4, 9) * scale);
  check.lineTo(origin + QPointF(12, 0) * scale);
  p.setBrush(Qt::NoBrush);
  // A wider white stroke goes under the coloured one and leaves a white rim, so the tick stands
  // out on the cardboard.
  p.setPen(QPen(Qt::white, 5.5 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
  p.setPen(QPen(color, 3.2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
}

void DrawApplication(QPainter& p) {
  DrawBox(p, QRectF(2, 6, 24, 22));
  // With origin (15, 12) and scale 1.3, the tick runs from x 15 to x 30.6, past the box's right
  // edge at 26.
  DrawCheck(p, QPointF(15, 12), 1.3, QColor(30, 150, 60));
}

void DrawPage(QPainter& p) {
  QPainterPath page;
  page.moveTo(6, 2);
  page.lineTo(20, 2);
  // The cut corner runs from (20, 2) to (27, 9); the fold drawn below fills that triangle in grey.
  page.lineTo(27, 9);
  page.lineTo(27, 30);
  page.lineTo(6, 30);
  page.closeSubpath();
  p.setPen(QPen(QColor(70, 70, 70), 1.6));
  p.setBrush(Qt::white);
  p.drawPath(page);
  QPainterPath corner;
  corner.moveTo(20, 2);
  corner.lineTo(20, 9);
  corner.lineTo(27, 9);
  p.setBrush(QColor(220, 220, 220));
  p.drawPath(corner);
}

void DrawAnalysis(QPainter& p) {
  DrawBox(p, QRectF(1, 3, 22, 20));
  // A magnifying glass over the box.
  p.setPen(QPen(QColor(40, 40, 40), 3.5, Qt::SolidLine, Qt::RoundCap));
  // The handle starts at (24, 24), about 7.07 from the lens centre, just outside its radius of 7.
  // It is drawn first, so the ring covers the joint.
  p.drawLine(QPointF(24, 24), QPointF(30, 30));
  p.setPen(QPen(QColor(40, 40, 40), 2.2));
  // Alpha 200 of 255 keeps the lens slightly see-through, so the box stays visible beneath it.
  p.setBrush(QColor(190, 225, 255, 200));
  p.drawEllipse(QPointF(19, 19), 7, 7);
}

void DrawSave(QPainter& p) {
  p.setPen(QPen(QColor(20, 40, 90), 1.6));
  p.setBrush(QColor(50, 90, 170));
  p.drawRoundedRect(QRectF(3, 3, 26, 26), 2, 2);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 3, 16, 10));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(9, 19, 14, 10));
  p.setBrush(QColor(20, 40, 90));
  p.drawRect(QRectF(18, 5, 3, 6));
}

void DrawPrint(QPainter& p) {
  p.setPen(QPen(QColor(60, 60, 60), 1.6));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9, 2, 14, 10));
  p.setBrush(QColor(150, 150, 150));
  p.drawRoundedRect(QRectF(2, 11, 28, 12), 2, 2);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 19, 16, 11));
  p.setPen(QPen(QColor(120, 120, 120), 1.2));
  p.drawLine(QPointF(11, 23), QPointF(21, 23));
  p.drawLine(QPointF(11, 26), QPointF(21, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 170, 60));
  p.drawEllipse(QPointF(26, 15), 1.6, 1.6);
}

void DrawAbout(QPainter& p) {
  p.setPen(QPen(QColor(20, 60, 140), 1.6));
  p.setBrush(QColor(60, 120, 210));
  p.drawEllipse(QPointF(16, 16), 13.5, 13.5);
  // The pixel size is in grid units, so 22 becomes 11 pixels in the 16-pixel image. Qt substitutes
  // another font when this one is missing.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setBold(true);
  font.setPixelSize(22);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before QPainter can lay out DrawAbout's text.
  QGuiApplication application(argc, argv);
  // Exit code 2 marks a usage error, apart from 1 for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // Each result is AND-ed in, so every image is still attempted after a failure and the program
  // exits with 1 if any failed.
  bool ok = true;
  ok &= Save(folder + QStringLiteral("/icons/olmira-package-check-32.png"), 32, DrawApplication);
  ok &= Save(folder + QStringLiteral("/icons/olmira-package-check-16.png"), 16, DrawApplication);
  ok &= Save(folder + QStringLiteral("/toolbar/new.png"), 16, DrawPage);
  ok &= Save(folder + QStringLiteral("/toolbar/analysis.png"), 16, DrawAnalysis);
  ok &= Save(folder + QStringLiteral("/toolbar/save.png"), 16, DrawSave);
  ok &= Save(folder + QStringLiteral("/toolbar/print.png"), 16, DrawPrint);
  ok &= Save(folder + QStringLiteral("/toolbar/about.png"), 16, DrawAbout);
  return ok ? 0 : 1;
}

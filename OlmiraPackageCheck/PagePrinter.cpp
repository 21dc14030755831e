#include "PagePrinter.h"

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace {

constexpr double kPageEdgeTolerance = 0.01;  // device pixels

// Draws the lines that start on the page. A line the layout moved to the next
// page, because it would have crossed the bottom margin, is left to that page:
// clipping alone would keep its text, hidden, in the page's description.
void DrawPageLines(QPainter& painter, const QTextDocument& document, const QRectF& pageArea) {
  painter.setPen(Qt::black);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (!block.isVisible()) continue;
    const QTextLayout* layout = block.layout();
    const QPointF origin = layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const double top = origin.y() + line.y();
      if (top < pageArea.top() - kPageEdgeTolerance || top >= pageArea.bottom() - kPageEdgeTolerance) continue;
      line.draw(&painter, origin);
    }
  }
}

}  // namespace

bool PrintTextDocument(const QTextDocument& document, QPrinter& printer, const QMarginsF& marginsPoints) {
  printer.setFullPage(false);
  printer.setPageMargins(marginsPoints, QPageLayout::Point);

  const std::unique_ptr<QTextDocument> copy(document.clone());
  copy->setDocumentMargin(0);  // the page margins are the only margins on paper

  QPainter painter;
  if (!painter.begin(&printer)) return false;

  QAbstractTextDocumentLayout* layout = copy->documentLayout();
  layout->setPaintDevice(&printer);
  // With fullPage off the painter's origin is the top left of the area inside the margins.
  const QRectF body = printer.pageLayout().paintRectPixels(printer.resolution());
  const QSizeF pageSize(body.width(), body.height());
  copy->setPageSize(pageSize);
  // Text in plain paragraphs is drawn line by line; tables and other frames
  // (from pasted formatted text) are left to the layout.
  const bool onlyParagraphs = copy->rootFrame()->childFrames().isEmpty();

  const int pageCount = copy->pageCount();
  int first = printer.fromPage() > 0 ? printer.fromPage() : 1;
  int last = printer.toPage() > 0 ? std::min(printer.toPage(), pageCount) : pageCount;
  if (first > last) first = last = 1;  // an empty range prints the first page, as an empty document does

  for (int page = first; page <= last; ++page) {
    if (page != first && !printer.newPage()) return false;
    const QRectF pageArea(0, (page - 1) * pageSize.height(), pageSize.width(), pageSize.height());
    painter.save();
    painter.translate(0, -pageArea.top());
    painter.setClipRect(pageArea);
    if (onlyParagraphs) {
      DrawPageLines(painter, *copy, pageArea);
    } else {
      QAbstractTextDocumentLayout::PaintContext context;
      context.clip = pageArea;
      context.palette.setColor(QPalette::Text, Qt::black);
      layout->draw(&painter, context);
    }
    painter.restore();
  }
  return painter.end();
}

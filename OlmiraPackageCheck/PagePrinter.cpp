#include "PagePrinter.h"

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>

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

  const int pageCount = copy->pageCount();
  int first = printer.fromPage() > 0 ? printer.fromPage() : 1;
  int last = printer.toPage() > 0 ? std::min(printer.toPage(), pageCount) : pageCount;
  if (first > last) first = last = 1;  // an empty range prints the first page, as an empty document does

  for (int page = first; page <= last; ++page) {
    if (page != first && !printer.newPage()) return false;
    const QRectF pageArea(0, (page - 1) * pageSize.height(), pageSize.width(), pageSize.height());
    painter.save();
    painter.translate(0, -pageArea.top());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = pageArea;
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(pageArea);
    layout->draw(&painter, context);
    painter.restore();
  }
  return painter.end();
}

#pragma once
// Prints a rich-text document page by page inside fixed page margins: the
// text is laid out for the printer's resolution on pages the size of the
// paper less the margins. Used for printing and print preview alike.
//
// Thread-safety: user-interface thread only.

#include <QMarginsF>

class QPrinter;
class QTextDocument;

// Prints `document` (a copy of it is laid out; the document is unchanged) on
// `printer`, honouring the printer's page range. `marginsPoints` are the
// page margins in points (1/72 inch). False when the printer cannot be used.
bool PrintTextDocument(const QTextDocument& document, QPrinter& printer, const QMarginsF& marginsPoints);
